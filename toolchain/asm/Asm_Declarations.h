#pragma once
// What the declarations of a source make known: the classes (eTPU functions) with their dispatch tables,
// the labels and variables with their kinds and slots, and the state of the declaration, table and
// mimicked-function statements while they are open.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "toolchain/asm/eao/Eao_Shared_Text.h"

// The object kinds of labels, in the order of the object writer's kind table.
enum Asm_Object_Kind : int32_t {
    OBJ_MEMBER_FUNCTION = 0,
    OBJ_CODE_LABEL = 1,
    OBJ_P_TABLE = 2,
    OBJ_A_TABLE = 3,
    OBJ_SR_TABLE = 4,
    OBJ_DIOB_TABLE = 5,
    OBJ_U32 = 6,
    OBJ_U24 = 7,
    OBJ_U8 = 8,
    OBJ_NONE = 9,
};

struct Asm_Label_Info_Row {
    int32_t kind;
    const char* name;
    bool inClassDeclaration;
    bool inUsingBlock;
    bool global;
    int32_t registerToken; // the destination register of a constant table, else 0
};

extern const std::array<Asm_Label_Info_Row, 9> g_labelInfoTable;
// The row whose kind differs from its index, or -1 when the table is in order.
int32_t FirstLabelKindOutOfOrder();

struct Asm_Label {
    std::string cls;
    int32_t kind = OBJ_CODE_LABEL;
    int32_t value = 0; // code address or data address
    std::string name;
    Eao_Shared_Text file; // the labels of one file share its name
    int32_t line = -3;
    bool isVolatile = false;
    bool engine = false;
    bool external = false;
    int32_t memberMark = 0; // set on a member function that a mimicked function defines
    bool defined = false;   // a code label defined by its colon (or a table defined by its body)
    int32_t elements = 0;   // the declared size of a constant table
};

enum Asm_Dispatch_Kind : int32_t {
    DISPATCH_CONSTANT_TABLE = 11,
    DISPATCH_JUMP_TABLE = 12,
    DISPATCH_LIST = 14,
};

struct Asm_Dispatch_Table {
    std::string cls;
    std::string name;
    int32_t address = 0;
    std::vector<std::string> destinations;
    int32_t kind = DISPATCH_CONSTANT_TABLE;
};

struct Asm_Class {
    std::string name;
    bool global = false;
    std::vector<size_t> dispatchTables; // indexes into the dispatch-table list, in creation order
};

// The running state of the statements that span several grammar actions.
struct Asm_Declaration_State {
    int32_t kind = OBJ_NONE;
    bool isVolatile = false;
    bool engine = false;
    bool external = false;
    bool inClassDeclaration = false;
    std::string declaringClass; // the class of the open class declaration
    int32_t duplicateClasses = 0;

    // Mimicked C function.
    bool mimicOpen = false;
    int32_t mimicStart = 0;
    std::string mimicName;

    // The open constant table: its name, register code, declared and given counts.
    bool constantOpen = false;
    std::string constantName;
    int32_t constantKind = OBJ_NONE;
    int32_t constantDeclared = 0;
    int32_t constantGiven = 0;
    size_t constantTable = 0;

    // The open jump table.
    bool jumpOpen = false;
    size_t jumpTable = 0;
    std::vector<std::string> jumpDestinations;

    // The open dispatch list: pending labels until its record exists.
    bool dispatchListOpen = false;
    bool dispatchListMade = false;
    size_t dispatchList = 0;

    int32_t coherentStart = -1;
    bool atomicPending = false;
    std::vector<std::string> sameChannelFrameBase;

    // The open thread table.
    bool threadTableOpen = false;
    int32_t threadTableType = 0;
    std::string threadTableClass;
    int32_t threadPin = 0; // 1 input, 2 output
    bool threadPinClash = false;
};
