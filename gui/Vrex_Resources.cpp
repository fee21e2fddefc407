/*
 * Holds the program's fixed menus, accelerator keys and icons as constant tables, and hands them
 * out by id. Menu rows nest by pointing at child arrays, so a popup's rows are written before the
 * menu that contains it. FindMenu looks through the fixed menus first and passes an id it doesn't
 * find there to FindViewMenu, which builds a target type's menu from the scripting tables on first
 * request and keeps it. The results are references or pointers to static storage, so callers don't
 * free them. Menus and keys meet only through the command numbers they share.
 */
#include "gui/Vrex_Resources.h"

#include "engine/scripting/Target_Tables.h"

#include <map>
#include <vector>

namespace vrex_res {
namespace {

// Expands to two initialisers, the array's address and its element count. It needs the array
// itself with its size known: given a pointer, sizeof would measure the pointer and the count
// would be wrong.
#define ITEMS(array) array, sizeof array / sizeof array[0]
// Id 0 stands for no command. Popup rows carry it too, but follow it with a child array.
constexpr owl::TMenuItem kSeparator = {"", 0};
// The menu command of a window kind that no menu opens.
constexpr int32_t kNoOpeningCommand = 0;

// The ids run without a gap, so the digit in a row's text is its id minus 250: 257 goes with digit
// 7.
constexpr owl::TMenuItem kRecent[] = {
    {"MRU0&0", 250}, {"MRU0&1", 251}, {"MRU0&2", 252}, {"MRU0&3", 253}, {"MRU0&4", 254}, {"MRU0&5", 255},
    {"MRU0&6", 256}, {"MRU0&7", 257}, {"MRU0&8", 258}, {"MRU0&9", 259}, kSeparator,
};

// Text after a tab is only a label that shows the shortcut; the key itself works through kKeys.
// Changing a shortcut therefore means editing both places.
constexpr owl::TMenuItem kFiles[] = {
    {"Exec&utable, Open ...", 207},
    {"E&xecutable, Fast\tCtrl+X", 210},
    {"Executable, &Fast, All\tCtrl+Alt+X", 212},
    {"Primary &Script, Open ...", 201},
    {"&Primary Script, Fast\tCtrl+P", 202},
    {"Primary Script, &Report ...", 203},
    {"Startup Scr&ipt, Open ...", 205},
    {"Startup Scr&ipt, Close", 206},
    {"V&ector, Open ...", 220},
    {"&Vector, Fast\tCtrl+V", 221},
    kSeparator,
    {"Project, Recent", 0, ITEMS(kRecent)},
    {"Pr&oject, Open ...", 213},
    {"Pro&ject, Save As ...", 214},
    {"&Vrex Build Script, Run ...", 215},
    {"Vr&ex Build Script, Fast", 216},
    {"Auto-Bui&ld, Edit ...", 222},
    {"&Auto-Build, Fast\tCtrl+A", 225},
    {"&Coverage Statistics, Save As ...", 238},
    {"&Trace Buffer, Save As ...", 247},
    {"Symbol Table, Save As ...", 248},
    {"Code Report, Save As ...", 249},
    kSeparator,
    {"E&xit", CM_EXIT},
    kSeparator,
    {"&Help", 260},
};

// Command 151 is bound to two keys in kKeys, Ctrl+Alt+F8 as shown here and also Shift+F7.
constexpr owl::TMenuItem kStep[] = {
    {"&Into\tF7", 141},
    {"O&ver\tF8", 147},
    {"&Out\tCtrl+Alt+F8", 151},
    {"&Script\tShift+F8", 115},
    {"Assem&bly\tCtrl+O", 131},
    {"Assembly, &N ...\tCtrl+Alt+O", 137},
    {"&AnyThing\tCtrl+F7", 111},
    {"&Thread Start\tCtrl+T", 118},
    {"Thread &End\tCtrl+Shift+T", 119},
    kSeparator,
    {"&Angle Tick\tCtrl+Shift+F10", 123},
    {"An&gle Tooth\tCtrl+A", 124},
    {"Angle T&eeth ...\tCtrl+Shift+A", 125},
    kSeparator,
    {"&Cursor To PC\tCtrl+Space", 2305},
    kSeparator,
    {"&Help", 157},
};

constexpr owl::TMenuItem kRun[] = {
    {"Goto &Cursor\tF4", 400},
    {"Goto &Time ...", 407},
    {"Goto Time, &Fast\tShift+F4", 403},
    {"Goto Ang&le ...\tCtrl+Alt+F4", 409},
    {"&Go\tF9", 412},
    {"&Stop", 418},
    kSeparator,
    {"Reset &And Go\tCtrl+F9", 501},
    {"&Reset\tCtrl+R", 500},
    kSeparator,
    {"&Help", 421},
};

// These rows have their own ids, apart from the similarly worded rows of kBreakpoints. Disable All
// Source, for example, is 602 here and 622 there, so the two must not be merged.
constexpr owl::TMenuItem kAllTargets[] = {
    {"&Disable All Source", 602}, {"&Enable All Source", 604},
    {"Delete A&Ll Source", 606},  kSeparator,
    {"Delete All Script", 608},   kSeparator,
    {"Delete All Address", 610},
};

constexpr owl::TMenuItem kBreakpoints[] = {
    {"&Set (Toggle)\tF2", 600},
    {"&Disable All Source \tCtrl+F2", 622},
    {"&Enable All Source\tShift+F2", 624},
    {"Delete A&Ll Source", 626},
    kSeparator,
    {"At Address ...", 632},
    {"Delete All Address", 634},
    kSeparator,
    {"Delete All Script", 630},
    kSeparator,
    {"Enable All Complex", 636},
    {"Disable All Complex", 637},
    {"Delete All Complex", 638},
    kSeparator,
    {"&All Targets", 0, ITEMS(kAllTargets)},
    kSeparator,
    {"&Help", 649},
};

// Filled at run time.
constexpr owl::TMenuItem kEmpty[] = {kSeparator};

// Both popups can point at the same kEmpty because it is constant. It holds one separator since
// C++ allows no array of zero length, and ITEMS needs a real array to count.
constexpr owl::TMenuItem kActivate[] = {
    {"&Workshop", 0, ITEMS(kEmpty)},
    {"&Target", 0, ITEMS(kEmpty)},
    kSeparator,
    {"&Help", 669},
};

// Holds only the closing rows. CM_VIEW_HELP is also the last command of the menus made by
// FindViewMenu, so help has the same id in both.
constexpr owl::TMenuItem kView[] = {
    kSeparator,
    {"&Help", CM_VIEW_HELP},
};

constexpr owl::TMenuItem kWindow[] = {
    {"&Cascade", 24361},
    {"&Tile", 24362},
    {"Arrange &Icons", 24364},
    {"C&lose All", 24365},
    {"&Size toggle\tF5", 2100},
    {"&Occupy Workshop ...", 667},
    {"&Redraw All\tShift+F3", 2105},
    kSeparator,
    {"&Help", 2101},
};

// The id is 2510 plus the function code, so FC5 is 2515. Keep the rows consecutive if that
// relation is to hold.
constexpr owl::TMenuItem kAddressSpace[] = {
    {"FC&0", 2510},
    {"FC&1, User Data Space", 2511},
    {"FC&2, User Program Space", 2512},
    {"FC&3", 2513},
    {"FC&4", 2514},
    {"FC&5, Supervisor Data Space", 2515},
    {"FC&6, Supervisor Program Space", 2516},
    {"FC&7", 2517},
};

constexpr owl::TMenuItem kMemory[] = {
    {"&Goto Address", 2521},
    {"&Set Base Address", 2523},
    kSeparator,
    {"&8 bit Words", 2500},
    {"&16 Bit Words", 2502},
    {"&32 Bit Words", 2504},
    kSeparator,
    {"&Toggle Text", 2506},
    kSeparator,
    {"&Address Space", 0, ITEMS(kAddressSpace)},
};

// Each timer takes a block of five ids and uses the first four, leaving the fifth free. The
// argument must be a plain number, because it is both pasted into the array's name and multiplied
// without parentheses.
#define TIMER(n)                                                                                             \
    constexpr owl::TMenuItem kTimer##n[] = {{"Set St&art", 2400 + 5 * n},                                    \
                                            {"Set St&op", 2401 + 5 * n},                                     \
                                            {"&Disable", 2402 + 5 * n},                                      \
                                            {"&Enable", 2403 + 5 * n}};
// TIMER(0) gives 2400 to 2403 and TIMER(10) gives kTimer10 with 2450 to 2453. The last, TIMER(15),
// ends at 2478, still below the memory commands that start at 2500.
TIMER(0)
TIMER(1)
TIMER(2)
TIMER(3)
TIMER(4)
TIMER(5)
TIMER(6)
TIMER(7)
TIMER(8)
TIMER(9)
TIMER(10)
TIMER(11)
TIMER(12)
TIMER(13)
TIMER(14)
TIMER(15)
#undef TIMER

constexpr owl::TMenuItem kTimers[] = {
    {"Timer&0", 0, ITEMS(kTimer0)},  {"Timer&1", 0, ITEMS(kTimer1)},  {"Timer&2", 0, ITEMS(kTimer2)},
    {"Timer&3", 0, ITEMS(kTimer3)},  {"Timer&4", 0, ITEMS(kTimer4)},  {"Timer&5", 0, ITEMS(kTimer5)},
    {"Timer&6", 0, ITEMS(kTimer6)},  {"Timer&7", 0, ITEMS(kTimer7)},  {"Timer&8", 0, ITEMS(kTimer8)},
    {"Timer&9", 0, ITEMS(kTimer9)},  {"Timer&A", 0, ITEMS(kTimer10)}, {"Timer&B", 0, ITEMS(kTimer11)},
    {"Timer&C", 0, ITEMS(kTimer12)}, {"Timer&D", 0, ITEMS(kTimer13)}, {"Timer&E", 0, ITEMS(kTimer14)},
    {"Timer&F", 0, ITEMS(kTimer15)},
};

// The Alt shortcuts shown here are bound to the same ids in kKeys: 340 and 342 to Insert and
// Delete, 344 and 346 to the up and down arrows.
constexpr owl::TMenuItem kWatch[] = {
    {"Insert ... \tAlt+Ins", 340}, {"Options ...", 2311},     kSeparator,
    {"Remove\tAlt+Del", 342},      {"Move up \tAlt+Up", 344}, {"Move Down \tAlt+Dn", 346},
};

// The kTimers popup is shared with the source window's right button menu, so a change to its rows
// shows in both.
constexpr owl::TMenuItem kOptions[] = {
    {"&IDE ...", 2316},
    {"&Vrex Build Script ...", 2320},
    {"Wor&kshop ...", 668},
    {"&Messages ...", 2313},
    {"Trace &...", 2315},
    {"&Source Code Search ...", 2331},
    {"&Reset ...", 502},
    {"&Logic Analyzer ...", 2310},
    {"&BDM ...", 2325},
    kSeparator,
    {"Mem&ory Tool ... ", 2333},
    {"Memor&y", 0, ITEMS(kMemory)},
    kSeparator,
    {"Toggle Mixed &Assembly\tCtrl+F3", 2330},
    kSeparator,
    {"&Timer", 0, ITEMS(kTimers)},
    {"&Watch", 0, ITEMS(kWatch)},
    kSeparator,
    {"Goto Line Number ...\tCtrl+N", 326},
    {"Find Text ...\tCtrl+F", 328},
    {"Find Text, again\tF3", 329},
    kSeparator,
    {"&Help", 2355},
};

constexpr owl::TMenuItem kHelp[] = {
    {"&Contents\tCtrl+F1", 2800},
    {"&Demos", 2807},
    {"&Latest Enhancements", 2803},
    {"&Script Commands", 2806},
    {"&Technical Support", 2805},
    kSeparator,
    {"Tool&Kit User Manual", 2811},
    {"C&ompiler Reference Manual", 2813},
    {"L&inker Reference Manual", 2815},
    {"Assembler Reference Manual (O&V)", 2817},
    {"Assembler Reference Manual (&FS)", 2818},
    kSeparator,
    {"&About ...", 2802},
};

constexpr owl::TMenuItem kMainMenu[] = {
    {"&Files", 0, ITEMS(kFiles)},       {"&Step", 0, ITEMS(kStep)},
    {"&Run", 0, ITEMS(kRun)},           {"&Breakpoints", 0, ITEMS(kBreakpoints)},
    {"&Activate", 0, ITEMS(kActivate)}, {"&View", 0, ITEMS(kView)},
    {"&Window", 0, ITEMS(kWindow)},     {"&Options", 0, ITEMS(kOptions)},
    {"&Help", 0, ITEMS(kHelp)},
};

constexpr owl::TMenuItem kSourceList[] = {{"- Open All -", 1271}, {"- Close All -", 1272}};
constexpr owl::TMenuItem kScriptList[] = {{"Primary Script", 768}};

// The right button's menus of the window kinds.
constexpr owl::TMenuItem kSourceWindow[] = {
    {"Goto &Cursor\tF4", 400},     {"Toggle &Breakpoint\tF2", 600},     {"Delete A&Ll Breakpoints", 626},
    {"Toggle, &Asm Mixed", 2330},  {"Cursor to &PC\tCtrl+Space", 2305}, {"&Occupy Workshop ...", 667},
    {"&Timer", 0, ITEMS(kTimers)},
};
// Reuses the command ids of the main menu's rows, such as 400 for Goto Cursor and 328 for Find
// Text, so a choice made here sends the same command as the one made there.
constexpr owl::TMenuItem kScriptWindow[] = {
    {"&Set Breakpoint (Toggle)\tF2", 600},
    {"Goto &Cursor\tF4", 400},
    kSeparator,
    {"Goto &Line Number ...\tCtrl+N", 326},
    {"&Find Text ...\tCtrl+F", 328},
    {"Find Text, &again\tF3", 329},
    kSeparator,
    {"&Help\tF1", 323},
};
constexpr owl::TMenuItem kTraceWindow[] = {
    {"Goto &Cursor\tF4", 400},
    kSeparator,
    {"Goto &Line Number ...\tCtrl+N", 326},
    {"&Find Text ...\tCtrl+F", 328},
    {"Find Text, &again\tF3", 329},
    kSeparator,
    {"&Trace Buffer, Save As ...", 247},
    {"Trace &Options ...", 2315},
    kSeparator,
    {"&Help\tF1", 323},
};
constexpr owl::TMenuItem kViewWindow[] = {
    {"&Default Colors\tCtrl+Alt+W", 2924}, kSeparator, {"&Help\tF1", 323}};
constexpr owl::TMenuItem kTpuChannel[] = {{"&Active Channel", 2666}};
constexpr owl::TMenuItem kEtpuChannel[] = {{"&Active Channel", 2682}};
constexpr owl::TMenuItem kFunctionPlace[] = {{"&Function", 2700}};
constexpr owl::TMenuItem kChannelPlace[] = {{"&Channel", 2650}};
constexpr owl::TMenuItem kThreads[] = {
    {"&Function", 0, ITEMS(kFunctionPlace)},
    {"&Channel", 0, ITEMS(kChannelPlace)},
    kSeparator,
    {"&Group Threads", 2790},
    {"&Ungroup Threads", 2791},
    kSeparator,
    {"&Help\tF1", 323},
};

// Apart from Occupy Workshop, the rows repeat commands that kKeys binds to the arrow keys: 305 and
// 307 for up and down, 311 and 309 for left and right, 315 and 313 for the same two with Ctrl.
constexpr owl::TMenuItem kScopeWindow[] = {
    {"&Occupy Workshop ...", 667},
    {"Previous Channel \tUp Arrow", 305},
    {"Next Channel \tDown Arrow", 307},
    {"Previous Transition \tLeft Arrow", 311},
    {"Next Transition \tRight Arrow", 309},
    {"Left Cursor\t<Ctrl-Left Arrow>", 315},
    {"Right Cursor\t<Ctrl-Right Arrow>", 313},
};

// The main menu has to stay first, because MainMenu returns element 0 without looking at the id.
// FindMenu takes the first row whose id matches, so ids should be unique. One item array may serve
// several ids, as kEtpuChannel does.
constexpr owl::TMenuResource kMenus[] = {
    {MAIN_MENU, ITEMS(kMainMenu)},
    {MENU_SOURCE_LIST, ITEMS(kSourceList)},
    {MENU_SCRIPT_LIST, ITEMS(kScriptList)},
    {164, ITEMS(kSourceWindow)},
    {166, ITEMS(kScriptWindow)},
    {182, ITEMS(kTraceWindow)},
    {162, ITEMS(kViewWindow)},
    {MENU_TPU_CHANNEL, ITEMS(kTpuChannel)},
    {MENU_ETPU_CHANNEL, ITEMS(kEtpuChannel)},
    {MENU_CHANNEL_FRAME, ITEMS(kEtpuChannel)},
    {MENU_THREADS, ITEMS(kThreads)},
    {190, ITEMS(kScopeWindow)},
};

// The view menus of the target types: the type's window kinds that a command opens and that show no
// file, in the order of the window-kind table, then help.
struct View_Menu {
    // Owns the rows that resource points into. Adding a row after resource is filled in could move
    // the buffer and leave its pointer dangling.
    std::vector<owl::TMenuItem> items;
    owl::TMenuResource resource{};
};

// Turns a menu id into a target type, then collects that type's window kinds into a menu. Returns
// null when no target type uses the id.
const owl::TMenuResource* FindViewMenu(uint32_t id) {
    // Keeps each menu made until the program ends. A std::map doesn't move its elements when
    // others are added, so pointers returned earlier stay valid.
    static std::map<uint32_t, View_Menu> made;
    if (auto it = made.find(id); it != made.end()) {
        return &it->second.resource;
    }
    // Stays -1 if no row has the menu id, which relies on real types not being negative. When
    // several rows share the id, the first decides the type.
    int32_t type = -1;
    for (const Sub_Target_Row& row : g_subTgtTable) {
        if (static_cast<uint32_t>(row.menuId) == id) {
            type = row.type;
            break;
        }
    }
    // Leaves before made[id] is touched. Otherwise an unknown id would leave an empty entry
    // behind, and the next call would find it and return an empty menu instead of null.
    if (type < 0) {
        return nullptr;
    }
    View_Menu& menu = made[id];
    for (const Window_Kind_Row& row : g_windowLookupTable) {
        // Besides kinds without a command and kinds that show a file, the target window class
        // itself is left out.
        if (row.targetType == type && row.commandId != kNoOpeningCommand && row.isFile == 0 &&
            row.windowClass != WINDOW_CLASS_TARGET) {
            menu.items.push_back({row.typeText, static_cast<uint32_t>(row.commandId)});
        }
    }
    // Added without a condition, so a type with no matching window kinds still gets a menu of one
    // row.
    menu.items.push_back({"&Help", CM_VIEW_HELP});
    // Filled in last, because push_back may reallocate the rows and change both the address and
    // the count taken here.
    menu.resource = {id, menu.items.data(), menu.items.size()};
    return &menu.resource;
}

// A timer's square wave on a dark face.
void PaintIcon(owl::TDC& dc, int32_t size) {
    const owl::TBrush face(owl::TColor{0, 0, 128});
    const owl::TPen edge(owl::TColor{255, 255, 255}, 1);
    dc.SelectObject(face);
    dc.SelectObject(edge);
    dc.Rectangle(0, 0, size, size);
    // The thicker line is for the large icon; at 16 pixels the wave is drawn one pixel wide.
    const owl::TPen wave(owl::TColor{255, 255, 0}, size >= 32 ? 2 : 1);
    dc.SelectObject(wave);
    // y grows downwards, so the low level has the larger value. For size 32, low is 24, high is 8
    // and step is 8.
    const int32_t low = size * 3 / 4;
    const int32_t high = size / 4;
    const int32_t step = size / 4;
    // Draws level pieces that alternate, starting low. For size 32 they start at x 4, 12 and 20,
    // at heights 24, 8 and 24; a piece at 28 would end at 36, past the edge. The loop ends only if
    // step is above zero, so size must be at least 4.
    for (int32_t x = step / 2, n = 0; x + step <= size; x += step, ++n) {
        const int32_t y = n % 2 ? high : low;
        // A flat rectangle serves as the line. GDI leaves out the right and bottom edges, hence
        // the extra 1, which lets a piece reach the column where the next one starts.
        dc.Rectangle(x, y, x + step + 1, y + 1);
    }
}

// Icon picks by position, so the large icon must stay first and the small one second.
constexpr owl::TIconResource kIcons[] = {
    {ICON_LARGE, 32, PaintIcon},
    {ICON_SMALL, 16, PaintIcon},
};

// Function keys are counted from F1, so F1 + 11 is F12 and F1 + 3 is F4. Letters are given as
// capitals, which equal their virtual key codes. Each pair of modifiers and key appears once,
// while a command may have several keys: 745 has Ctrl+Alt+C and Ctrl+Shift+C. Some commands, such
// as 301 and 303 for the page keys, are in no fixed menu here.
constexpr owl::TAccel kKeys[] = {
    {0, owl::vk::F1 + 11, 24332},
    {0, owl::vk::F1, 323},
    {owl::FCONTROL, owl::vk::F1, 2800},
    {0, owl::vk::F1 + 1, 600},
    {owl::FSHIFT, owl::vk::F1 + 1, 624},
    {owl::FCONTROL, owl::vk::F1 + 1, 622},
    {0, owl::vk::F1 + 2, 329},
    {owl::FSHIFT, owl::vk::F1 + 2, 2105},
    {owl::FCONTROL, owl::vk::F1 + 2, 2330},
    {0, owl::vk::F1 + 3, 400},
    {owl::FSHIFT, owl::vk::F1 + 3, 403},
    {owl::FCONTROL | owl::FALT, owl::vk::F1 + 3, 409},
    {0, owl::vk::F1 + 4, 2100},
    {0, owl::vk::F1 + 6, 141},
    {owl::FSHIFT, owl::vk::F1 + 6, 151},
    {owl::FCONTROL, owl::vk::F1 + 6, 111},
    {0, owl::vk::F1 + 7, 147},
    {owl::FSHIFT, owl::vk::F1 + 7, 115},
    {owl::FCONTROL | owl::FALT, owl::vk::F1 + 7, 151},
    {0, owl::vk::F1 + 8, 412},
    {owl::FCONTROL, owl::vk::F1 + 8, 501},
    {owl::FCONTROL | owl::FSHIFT, owl::vk::F1 + 9, 123},
    {owl::FCONTROL, 'A', 124},
    {owl::FCONTROL | owl::FSHIFT, 'A', 125},
    {owl::FCONTROL, 'B', 2921},
    {owl::FCONTROL | owl::FALT, 'C', 745},
    {owl::FCONTROL | owl::FSHIFT, 'C', 745},
    {owl::FCONTROL | owl::FSHIFT, 'D', 247},
    {owl::FCONTROL, 'F', 328},
    {owl::FCONTROL, 'N', 326},
    {owl::FCONTROL, 'O', 131},
    {owl::FCONTROL | owl::FALT, 'O', 137},
    {owl::FCONTROL, 'P', 202},
    {owl::FCONTROL | owl::FALT, 'S', 2353},
    {owl::FCONTROL, 'R', 500},
    {owl::FCONTROL, 'T', 118},
    {owl::FCONTROL | owl::FSHIFT, 'T', 119},
    {owl::FCONTROL, 'V', 221},
    {owl::FCONTROL | owl::FALT, 'W', 2924},
    {owl::FCONTROL, 'X', 210},
    {owl::FCONTROL | owl::FALT, 'X', 212},
    {owl::FCONTROL, 'Z', 2333},
    {owl::FCONTROL, owl::vk::SPACE, 2305},
    {0, owl::vk::PRIOR, 301},
    {0, owl::vk::NEXT, 303},
    {0, owl::vk::RIGHT, 309},
    {owl::FCONTROL, owl::vk::RIGHT, 313},
    {0, owl::vk::LEFT, 311},
    {owl::FCONTROL, owl::vk::LEFT, 315},
    {0, owl::vk::UP, 305},
    {owl::FALT, owl::vk::UP, 344},
    {0, owl::vk::DOWN, 307},
    {owl::FALT, owl::vk::DOWN, 346},
    {0, owl::vk::HOME, 316},
    {owl::FCONTROL, owl::vk::HOME, 318},
    {0, owl::vk::END, 317},
    {owl::FCONTROL, owl::vk::END, 321},
    {owl::FALT, owl::vk::INSERT, 340},
    {owl::FALT, owl::vk::DELETE_KEY, 342},
};

constexpr owl::TAccelTable kAccelerators = {ACCELERATORS, ITEMS(kKeys)};

} // namespace

const owl::TMenuResource& MainMenu() {
    return kMenus[0];
}

// Fixed menus win over the built ones, so a target type's menu id must not repeat an id in kMenus
// or its view menu could not be reached. Null means that neither source knows the id.
const owl::TMenuResource* FindMenu(uint32_t id) {
    for (const owl::TMenuResource& menu : kMenus) {
        if (menu.id == id) {
            return &menu;
        }
    }
    return FindViewMenu(id);
}

const owl::TAccelTable& Accelerators() {
    return kAccelerators;
}

// Any id other than ICON_SMALL gets the large icon, so an unknown id is not reported.
const owl::TIconResource& Icon(uint32_t id) {
    return id == ICON_SMALL ? kIcons[1] : kIcons[0];
}

} // namespace vrex_res
