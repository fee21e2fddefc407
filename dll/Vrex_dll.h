/* The engine as a shared library: the exports a host program binds by name, all with the C calling
 * convention and plain C types. Results: 0 done, 1 not done, unless an export's comment says otherwise.
 * Text buffers belong to the host; an export that writes a text writes at most the size named here,
 * the terminating zero included. Target numbers are 0 to 127; -5 stands for no target. Simulated times
 * are three 32-bit words, most significant first. Valid C99 and C++. */
#ifndef VREX_DLL_H
#define VREX_DLL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Host buffers: file names (a full path and its terminating zero), and names and texts. */
#define VREX_DLL_FILE_SIZE 261
#define VREX_DLL_TEXT_SIZE 2048

/* The host's message handler. kind 1: a question (OK or Cancel; answer 2 for Cancel); kind 2: a message
 * to show; kind 3: one line of a script or test-vector log, with an empty caption. */
typedef int (*ScreenHandler)(const char* text, const char* caption, int kind);

/* The list that func_dll prints. */
typedef struct int_list {
    int count;
    int* values;
} int_list;

/* Frame. */
ScreenHandler set_screen_handler(ScreenHandler handler);
void make_message(const char* text, const char* detail, int type);
/* message: at least 1 byte; always emptied first. */
int set_cmd_line_option(int type, const char* value, char* message);
int add_build_define(const char* define);
int get_set_ide_is_setting(int id, int write, int* default_value, int* value);
/* text: VREX_DLL_TEXT_SIZE bytes. */
int setting_access(int target, int id, int direction, int* bits1, int* bits2, int* bits3, int* bits4,
                   int* bits5, int* value8, int* value16, int* value24, int* value32, int* argument,
                   char* text);
/* file: VREX_DLL_FILE_SIZE bytes; both the name given and the name answered. */
int do_file(const char* target, char* file, int type, int action, int index);
int get_etpu_mem_sizes(const char* sub_type, int* code_bytes, int* data_bytes, int* dual_engine, int* etpu2);
/* text: at least 21 bytes. Returns 2 * an_int. */
int func_dll(int an_int, char* text, const int_list* list);

/* Run control and time. */
/* name: VREX_DLL_TEXT_SIZE bytes. Returns the host target kind: 1 eTPU, 2 CPU32, 3 MC33816, 0 other. */
int get_target(int target, char* name);
int get_set_active_target(int* target, int get);
int step_run(int command, int count, const char* target, const char* file, const char* label, int line,
             int mixed, int thousands_of_seconds, int seconds, int milliseconds, int microseconds,
             int nanoseconds, int revolutions, int angle, int hundredths);
int run_objects_for_awhile(void);
/* code_file, script_file: VREX_DLL_FILE_SIZE bytes; the four names: VREX_DLL_TEXT_SIZE bytes. */
int get_active_info(const char* target, char* code_file, int* code_line, int* mixed_line, int reserved,
                    char* script_file, int* script_line, char* module_name, char* function_name,
                    char* last_function, char* previous_function, int* run_state);
int get_current_time(int* word0, int* word1, int* word2);
int get_context_time(int* word0, int* word1, int* word2, int* active);
int get_femtoseconds_per_clock(int target, int* femtoseconds);
int get_time_display_settings(int* unit, int* min_digits, int* decimals);

/* Source lines, breakpoints and coverage. */
/* text: VREX_DLL_TEXT_SIZE bytes. */
int get_mixed_asm_line(const char* target, const char* file, char* text, int line);
int find_nearest_valid_line(const char* file, int mixed, int* line, int* index);
int add_breakpoint(const char* file, int line, int source, int asm_offset);
/* Always 1. */
int delete_all_breakpoints(void);
int get_coverage(const char* target, const char* file, int line, int* coverage);

/* Symbols and local variables. */
/* The entries a local-variable handle holds: the handle is an int count followed by this many
 * pointer-sized entries. */
#define VREX_DLL_LOCALS 1024
/* expression, value_text, extra_text: VREX_DLL_TEXT_SIZE bytes; an expression that does not fit is
 * refused. eval_a: the channel (-1 none); eval_b: the address mode; eval_c: the value format; eval_flags
 * is not read. write 1 writes the number in value_text. */
int get_set_symbol_by_name(int target, char* expression, char* value_text, char* extra_text, int eval_a,
                           int* symbol_flag, int eval_b, int eval_c, int* result_flag, int* eval_flags,
                           int write);
/* Always 1. */
int get_symbol_by_index(void);
/* frame < 0: the current function; the handle is handed out whatever the result and is released once. */
int get_local_variable_handle(int target, int frame, int* count, void** handle);
/* name: VREX_DLL_TEXT_SIZE bytes. */
int get_local_variable_by_index(int target, const void* handle, int index, char* name, int* flag,
                                int* expandable);
int release_local_variable_handle(int target, void* handle);

/* Window texts. text: size bytes, the terminating zero included; a memory window appends its lines to
 * the text there (the host passes the empty text). */
int get_fast_text_win_text(int target, int window_type, char* text, int size);

/* Logic-analyzer nodes. Nodes are 0 to 127; source 0 the recorded transitions, 1 the master behaviour
 * data; record indexes are slots of the ring that hold a record. Names and texts: VREX_DLL_TEXT_SIZE
 * bytes. */
int get_node_by_time(int target, int source, int time0, int time1, int time2, int mode, int node,
                     int want_data, int* index, int* value, int* data, int* out0, int* out1, int* out2);
int get_node_by_index(int target, int source, int direction, int index, int node, int want_data, int value,
                      int data, int* out_index, int* out_value, int* out_data, int* out0, int* out1,
                      int* out2);
int get_index_time(int target, int source, int from_oldest, int count, int* index, int* out0, int* out1,
                   int* out2);
/* The time least significant word first; the pin state bits 96-127 first; channel data A then B. */
int get_node_datastamp(int target, int index, int* next, int* time_low, int* time_middle, int* time_high,
                       int* pins96, int* pins64, int* pins32, int* pins0, int* extra0, int* extra1,
                       int* extra2, int* extra3, int* extra4, int* extra5, int* extra6, int* extra7);
int get_node_num_from_name(int target, const char* name, int* number);
int get_first_node_data(int target, char* name, int* number, int* flag);
int get_next_node_data(int target, const char* name, char* next_name, int* number, int* flag);
int get_chan_name(int target, int channel, char* name);
int get_node_log_enable(int target, int group, int* enabled);
int get_node_behavior_available(int target, int node, int* available);
int get_node_group_info(int target, int group, char* text);
/* Always 0 for an unknown group. */
int enable_disable_log_group(int target, int group, int enable);
int get_thread_group_mask(int target, int group, int* mask);
int set_thread_group_mask(int target, int group, int mask);

/* Discrete nodes (logged variables) and analog nodes. values: VREX_DLL_VALUES ints, ended by -1 (a
 * longer list is cut and still ended). */
#define VREX_DLL_VALUES 256
int add_discrete_node_symbol(int target, const char* expression, char* text, int* symbol_flags, int scope_a,
                             int scope_b, int keep_on_error);
/* 0 also when no node matched. */
int remove_discrete_node_symbol(int target, const char* name);
int get_discrete_node_by_index(int target, int index, char* name, int* number, int* kind, float* bound1,
                               float* bound2, int* flag, int* logging);
int get_discrete_node_by_name(int target, const char* name, int* number, int* kind, float* bound2,
                              float* bound1, int* flag);
int get_discrete_node_extended_data(int target, int number, char* text, int* values, int* word1, int* word2);
int get_discrete_node_state_by_time(int target, int time0, int time1, int time2, int mode, int number,
                                    int* index, float* value, int* out0, int* out1, int* out2, int want_text,
                                    char* state_text);
int get_discrete_node_state_by_index(int target, int direction, int number, int index, int* out_index,
                                     float* value, int* out0, int* out1, int* out2);
int get_discrete_node_data_range(int target, int number, int all, int from0, int from1, int from2, int to0,
                                 int to1, int to2, float* max, float* min);
int get_analog_node_by_time(int target, int time0, int time1, int time2, int mode, int node, int* index,
                            float* value, int* out0, int* out1, int* out2);
int get_analog_node_by_index(int target, int direction, int node, int index, int* out_index, float* value,
                             int* out0, int* out1, int* out2);
int get_analog_node_last_data(int target, int node, float* value, int* out0, int* out1, int* out2);
int get_analog_node_data_range(int target, int node, int all, int from0, int from1, int from2, int to0,
                               int to1, int to2, float* max, float* min);
/* name and node_text: VREX_DLL_TEXT_SIZE bytes; by name, name is overwritten with the name found. */
int get_analog_node_data_by_index(int target, int index, char* name, char* node_text, float* bound1,
                                  float* bound2, int* id, int* flag);
int get_analog_node_data_by_name(int target, char* name, char* node_text, float* bound1, float* bound2,
                                 int* id, int* flag);

#ifdef __cplusplus
}
#endif

#endif
