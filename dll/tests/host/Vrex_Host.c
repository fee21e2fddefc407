/* A host program of the engine library as a customer would write one: it loads the library by its
 * path, binds every export by name and drives a project.
 *
 *   vrex_dll_c_host LIBRARY FOLDER verdict [fail] [own-path]
 *                                                   runs the example in FOLDER until its script's exit
 *                                                   ends the process with the verdict; fail defines
 *                                                   FAIL_ON_PURPOSE, own-path leaves the program path
 *                                                   as the library found it
 *   vrex_dll_c_host LIBRARY FOLDER close           runs the example for a while without its exit, then
 *                                                   unloads the library and ends with 0
 *
 * Every message the handler gets is written to standard error as "[kind|caption] text". Exit codes
 * of its own: 2 a bind or load failed, 3 a step of the project failed, 4 the run ended without exit. */
#include "dll/Vrex_dll.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One pointer type per export. dlsym returns a bare address, so these types alone decide how the
   arguments are passed; a change of a declaration in the header has to be repeated here, and BIND
   makes the compiler compare the two. */
typedef ScreenHandler (*set_screen_handler_fn)(ScreenHandler);
typedef void (*make_message_fn)(const char*, const char*, int);
typedef int (*set_cmd_line_option_fn)(int, const char*, char*);
typedef int (*add_build_define_fn)(const char*);
typedef int (*get_set_ide_is_setting_fn)(int, int, int*, int*);
typedef int (*setting_access_fn)(int, int, int, int*, int*, int*, int*, int*, int*, int*, int*, int*, int*,
                                 char*);
typedef int (*do_file_fn)(const char*, char*, int, int, int);
typedef int (*get_etpu_mem_sizes_fn)(const char*, int*, int*, int*, int*);
typedef int (*func_dll_fn)(int, char*, const int_list*);
typedef int (*get_target_fn)(int, char*);
typedef int (*get_set_active_target_fn)(int*, int);
typedef int (*step_run_fn)(int, int, const char*, const char*, const char*, int, int, int, int, int, int, int,
                           int, int, int);
typedef int (*run_objects_for_awhile_fn)(void);
typedef int (*get_active_info_fn)(const char*, char*, int*, int*, int, char*, int*, char*, char*, char*,
                                  char*, int*);
typedef int (*get_current_time_fn)(int*, int*, int*);
typedef int (*get_context_time_fn)(int*, int*, int*, int*);
typedef int (*get_femtoseconds_per_clock_fn)(int, int*);
typedef int (*get_time_display_settings_fn)(int*, int*, int*);
typedef int (*get_mixed_asm_line_fn)(const char*, const char*, char*, int);
typedef int (*find_nearest_valid_line_fn)(const char*, int, int*, int*);
typedef int (*add_breakpoint_fn)(const char*, int, int, int);
typedef int (*delete_all_breakpoints_fn)(void);
typedef int (*get_coverage_fn)(const char*, const char*, int, int*);
typedef int (*get_node_num_from_name_fn)(int, const char*, int*);
typedef int (*get_node_by_time_fn)(int, int, int, int, int, int, int, int, int*, int*, int*, int*, int*, int*);
typedef int (*get_node_by_index_fn)(int, int, int, int, int, int, int, int, int*, int*, int*, int*, int*, int*);
typedef int (*get_set_symbol_by_name_fn)(int, char*, char*, char*, int, int*, int, int, int*, int*, int);
typedef int (*get_symbol_by_index_fn)(void);
typedef int (*get_local_variable_handle_fn)(int, int, int*, void**);
typedef int (*get_local_variable_by_index_fn)(int, const void*, int, char*, int*, int*);
typedef int (*release_local_variable_handle_fn)(int, void*);
typedef int (*get_fast_text_win_text_fn)(int, int, char*, int);
typedef int (*get_index_time_fn)(int, int, int, int, int*, int*, int*, int*);
typedef int (*get_node_datastamp_fn)(int, int, int*, int*, int*, int*, int*, int*, int*, int*, int*, int*, int*,
                                     int*, int*, int*, int*, int*);
typedef int (*get_first_node_data_fn)(int, char*, int*, int*);
typedef int (*get_next_node_data_fn)(int, const char*, char*, int*, int*);
typedef int (*get_chan_name_fn)(int, int, char*);
typedef int (*get_node_log_enable_fn)(int, int, int*);
typedef int (*get_node_behavior_available_fn)(int, int, int*);
typedef int (*get_node_group_info_fn)(int, int, char*);
typedef int (*enable_disable_log_group_fn)(int, int, int);
typedef int (*get_thread_group_mask_fn)(int, int, int*);
typedef int (*set_thread_group_mask_fn)(int, int, int);
typedef int (*add_discrete_node_symbol_fn)(int, const char*, char*, int*, int, int, int);
typedef int (*remove_discrete_node_symbol_fn)(int, const char*);
typedef int (*get_discrete_node_by_index_fn)(int, int, char*, int*, int*, float*, float*, int*, int*);
typedef int (*get_discrete_node_by_name_fn)(int, const char*, int*, int*, float*, float*, int*);
typedef int (*get_discrete_node_extended_data_fn)(int, int, char*, int*, int*, int*);
typedef int (*get_discrete_node_state_by_time_fn)(int, int, int, int, int, int, int*, float*, int*, int*, int*,
                                                  int, char*);
typedef int (*get_discrete_node_state_by_index_fn)(int, int, int, int, int*, float*, int*, int*, int*);
typedef int (*get_discrete_node_data_range_fn)(int, int, int, int, int, int, int, int, int, float*, float*);
typedef int (*get_analog_node_by_time_fn)(int, int, int, int, int, int, int*, float*, int*, int*, int*);
typedef int (*get_analog_node_by_index_fn)(int, int, int, int, int*, float*, int*, int*, int*);
typedef int (*get_analog_node_last_data_fn)(int, int, float*, int*, int*, int*);
typedef int (*get_analog_node_data_range_fn)(int, int, int, int, int, int, int, int, int, float*, float*);
typedef int (*get_analog_node_data_by_index_fn)(int, int, char*, char*, float*, float*, int*, int*);
typedef int (*get_analog_node_data_by_name_fn)(int, char*, char*, float*, float*, int*, int*);

/* The table through which the host makes its calls into the library. A member must have exactly
   the name of its export, since BIND uses the one word for both. The pointers are null until
   bind_all fills them and are usable only while the library stays loaded. */
static struct {
    set_screen_handler_fn set_screen_handler;
    make_message_fn make_message;
    set_cmd_line_option_fn set_cmd_line_option;
    add_build_define_fn add_build_define;
    get_set_ide_is_setting_fn get_set_ide_is_setting;
    setting_access_fn setting_access;
    do_file_fn do_file;
    get_etpu_mem_sizes_fn get_etpu_mem_sizes;
    func_dll_fn func_dll;
    get_target_fn get_target;
    get_set_active_target_fn get_set_active_target;
    step_run_fn step_run;
    run_objects_for_awhile_fn run_objects_for_awhile;
    get_active_info_fn get_active_info;
    get_current_time_fn get_current_time;
    get_context_time_fn get_context_time;
    get_femtoseconds_per_clock_fn get_femtoseconds_per_clock;
    get_time_display_settings_fn get_time_display_settings;
    get_mixed_asm_line_fn get_mixed_asm_line;
    find_nearest_valid_line_fn find_nearest_valid_line;
    add_breakpoint_fn add_breakpoint;
    delete_all_breakpoints_fn delete_all_breakpoints;
    get_coverage_fn get_coverage;
    get_node_num_from_name_fn get_node_num_from_name;
    get_node_by_time_fn get_node_by_time;
    get_node_by_index_fn get_node_by_index;
    get_set_symbol_by_name_fn get_set_symbol_by_name;
    get_symbol_by_index_fn get_symbol_by_index;
    get_local_variable_handle_fn get_local_variable_handle;
    get_local_variable_by_index_fn get_local_variable_by_index;
    release_local_variable_handle_fn release_local_variable_handle;
    get_fast_text_win_text_fn get_fast_text_win_text;
    get_index_time_fn get_index_time;
    get_node_datastamp_fn get_node_datastamp;
    get_first_node_data_fn get_first_node_data;
    get_next_node_data_fn get_next_node_data;
    get_chan_name_fn get_chan_name;
    get_node_log_enable_fn get_node_log_enable;
    get_node_behavior_available_fn get_node_behavior_available;
    get_node_group_info_fn get_node_group_info;
    enable_disable_log_group_fn enable_disable_log_group;
    get_thread_group_mask_fn get_thread_group_mask;
    set_thread_group_mask_fn set_thread_group_mask;
    add_discrete_node_symbol_fn add_discrete_node_symbol;
    remove_discrete_node_symbol_fn remove_discrete_node_symbol;
    get_discrete_node_by_index_fn get_discrete_node_by_index;
    get_discrete_node_by_name_fn get_discrete_node_by_name;
    get_discrete_node_extended_data_fn get_discrete_node_extended_data;
    get_discrete_node_state_by_time_fn get_discrete_node_state_by_time;
    get_discrete_node_state_by_index_fn get_discrete_node_state_by_index;
    get_discrete_node_data_range_fn get_discrete_node_data_range;
    get_analog_node_by_time_fn get_analog_node_by_time;
    get_analog_node_by_index_fn get_analog_node_by_index;
    get_analog_node_last_data_fn get_analog_node_last_data;
    get_analog_node_data_range_fn get_analog_node_data_range;
    get_analog_node_data_by_index_fn get_analog_node_data_by_index;
    get_analog_node_data_by_name_fn get_analog_node_data_by_name;
} vrex;

/* Set once by main before bind_all, read by bind for each lookup and given to dlclose in the close
   mode. */
static void* library;

/* ISO C gives no conversion from an object pointer to a function pointer: the bytes are copied. */
static int bind(const char* name, void* slot, size_t size) {
    void* address = dlsym(library, name);
    /* A missing name is reported and counted instead of ending the host, so one run lists all the
       exports that are absent. */
    if (!address) {
        fprintf(stderr, "host: no export %s\n", name);
        return 1;
    }
    /* The size is that of the function pointer in the slot, and the copy relies on the platform
       giving it the same size and form as an object pointer. */
    memcpy(slot, &address, size);
    return 0;
}

/* The assignment, never evaluated, holds each slot's type to the header's declaration. */
#define BIND(name) failed |= bind(#name, &vrex.name, sizeof(vrex.name = name))

/* Tries each name even after a failure and returns 1 if one or more were missing. The variable
   must be called failed, because BIND refers to it by that name. As sizeof does not evaluate the
   assignment, naming the exports there does not require the host to be linked with the library. */
static int bind_all(void) {
    int failed = 0;
    BIND(set_screen_handler);
    BIND(make_message);
    BIND(set_cmd_line_option);
    BIND(add_build_define);
    BIND(get_set_ide_is_setting);
    BIND(setting_access);
    BIND(do_file);
    BIND(get_etpu_mem_sizes);
    BIND(func_dll);
    BIND(get_target);
    BIND(get_set_active_target);
    BIND(step_run);
    BIND(run_objects_for_awhile);
    BIND(get_active_info);
    BIND(get_current_time);
    BIND(get_context_time);
    BIND(get_femtoseconds_per_clock);
    BIND(get_time_display_settings);
    BIND(get_mixed_asm_line);
    BIND(find_nearest_valid_line);
    BIND(add_breakpoint);
    BIND(delete_all_breakpoints);
    BIND(get_coverage);
    BIND(get_node_num_from_name);
    BIND(get_node_by_time);
    BIND(get_node_by_index);
    BIND(get_set_symbol_by_name);
    BIND(get_symbol_by_index);
    BIND(get_local_variable_handle);
    BIND(get_local_variable_by_index);
    BIND(release_local_variable_handle);
    BIND(get_fast_text_win_text);
    BIND(get_index_time);
    BIND(get_node_datastamp);
    BIND(get_first_node_data);
    BIND(get_next_node_data);
    BIND(get_chan_name);
    BIND(get_node_log_enable);
    BIND(get_node_behavior_available);
    BIND(get_node_group_info);
    BIND(enable_disable_log_group);
    BIND(get_thread_group_mask);
    BIND(set_thread_group_mask);
    BIND(add_discrete_node_symbol);
    BIND(remove_discrete_node_symbol);
    BIND(get_discrete_node_by_index);
    BIND(get_discrete_node_by_name);
    BIND(get_discrete_node_extended_data);
    BIND(get_discrete_node_state_by_time);
    BIND(get_discrete_node_state_by_index);
    BIND(get_discrete_node_data_range);
    BIND(get_analog_node_by_time);
    BIND(get_analog_node_by_index);
    BIND(get_analog_node_last_data);
    BIND(get_analog_node_data_range);
    BIND(get_analog_node_data_by_index);
    BIND(get_analog_node_data_by_name);
    return failed;
}

/* Answers 0 to each message, as the tests' recording handler does when no answer is scripted. The
   flush puts the text out at once, because the script's exit may end the process inside a later
   library call. */
static int handler(const char* text, const char* caption, int kind) {
    fprintf(stderr, "[%d|%s] %s\n", kind, caption, text);
    fflush(stderr);
    return 0;
}

/* The output must have room for VREX_DLL_FILE_SIZE bytes; snprintf keeps within that and always
   ends the text with a NUL. A folder "/tmp/a" and the name "run.log" give "/tmp/a/run.log". */
static void join(char* out, const char* folder, const char* name) {
    snprintf(out, VREX_DLL_FILE_SIZE, "%s/%s", folder, name);
}

/* Hands one file of the folder to the library. The target is NULL for files of the whole project
   and a target's name for its code, script or vectors. The path is built in a local array because
   do_file takes it as a writable char pointer. Returns 1 after naming the step that failed, so
   callers can chain steps with a logical or. */
static int file_step(const char* target, const char* folder, const char* name, int type, int action) {
    char file[VREX_DLL_FILE_SIZE];
    join(file, folder, name);
    if (vrex.do_file(target, file, type, action, 0) != 0) {
        fprintf(stderr, "host: do_file type %d action %d of %s failed\n", type, action, name);
        return 1;
    }
    return 0;
}

/* The options, the project and its files, in the order a host gives them. */
static int open_project(const char* path, const char* folder, int failOnPurpose, int ownPath) {
    char message[VREX_DLL_TEXT_SIZE];
    char file[VREX_DLL_FILE_SIZE];
    char name[VREX_DLL_TEXT_SIZE];
    int defaultValue = 0;
    int off = 0;
    int target;
    int found = 0;
    join(file, folder, "run.log");
    /* The options go in before the first file is opened. The chain stops at the first refusal, and
       the one message stands for all three. */
    if (vrex.set_cmd_line_option(3, file, message) != 0 || vrex.set_cmd_line_option(5, "1", message) != 0 ||
        vrex.set_cmd_line_option(7, "etpu_toggle", message) != 0) {
        fprintf(stderr, "host: an option was refused\n");
        return 1;
    }
    /* The define has to be known before the example's files are handed over. It is a whole
       preprocessor line, not just a name. */
    if (failOnPurpose && vrex.set_cmd_line_option(1, "#define FAIL_ON_PURPOSE 1", message) != 0) {
        return 1;
    }
    /* The library reads no SETTINGS section of the project: the host sets what the project would. */
    if (vrex.get_set_ide_is_setting(11320, 1, &defaultValue, &off) != 0) {
        return 1;
    }
    /* The array held the log's path until here and is now reused for the program path. strncpy
       adds no NUL when the source fills the space, so the last byte is set by hand. */
    strncpy(file, path, sizeof file - 1);
    file[sizeof file - 1] = '\0';
    /* The order is fixed: program path, the project with action 1, the project with action 0, then
       the build script, whose targets the loop below asks for. The first failure skips the rest.
       With own-path only the program path step is left out. */
    if ((!ownPath && vrex.do_file(NULL, file, 4, 0, 0) != 0) ||
        file_step(NULL, folder, "etpu_toggle.TelvoProject", 3, 1) ||
        file_step(NULL, folder, "etpu_toggle.TelvoProject", 3, 0) ||
        file_step(NULL, folder, "etpu_toggle.VrexBuild", 1, 0)) {
        return 1;
    }
    /* All 128 indexes are tried, and a 0 from get_target skips just that one, so a gap in the
       numbering does not hide later targets. */
    for (target = 0; target < 128; ++target) {
        /* Cleared on each pass, so that the name of the target before cannot linger. */
        name[0] = '\0';
        if (vrex.get_target(target, name) == 0) {
            continue;
        }
        ++found;
        /* Each target gets its own code image, script command file and vectors, addressed by the
           name just returned. */
        if (file_step(name, folder, "etpu_toggle.srec", 5, 0) ||
            file_step(name, folder, "etpu_toggle.cmd", 8, 0) ||
            file_step(name, folder, "etpu_toggle.vec", 10, 0)) {
            return 1;
        }
    }
    /* A build script that is accepted but creates nothing would pass the loop without an error;
       the count turns that into a failed step. */
    if (found == 0) {
        fprintf(stderr, "host: the build made no target\n");
        return 1;
    }
    return 0;
}

/* What the other node queries answer after the walk, one line each, for the Python host to match. */
static void report_nodes(void) {
    char name[VREX_DLL_TEXT_SIZE];
    char next[VREX_DLL_TEXT_SIZE];
    char text[VREX_DLL_TEXT_SIZE];
    int number = 0;
    int index = 0;
    int w0 = 0;
    int w1 = 0;
    int w2 = 0;
    int n;
    float sample = 0.0f;
    for (n = 0; n < 2; ++n) {
        /* The result is printed beside the values because a query that fails may leave them as
           they were before the call. */
        int result = vrex.get_index_time(0, 0, n, 0, &index, &w0, &w1, &w2);
        printf("end %d %d %d %d %d %d\n", n, result, index, w0, w1, w2);
    }
    /* At most one name per node. */
    int renamed = 0;
    int more;
    /* A result of 0 means a name was delivered, and another value ends the walk. The bound of 128
       ends it too if the library never reports an end. */
    for (n = 0, more = vrex.get_first_node_data(0, name, &number, &renamed); more == 0 && n < 128; ++n) {
        printf("vector %s %d %d\n", name, number, renamed);
        /* The current name goes in and the following one comes out in a second array, so the input
           is not overwritten while the library may still read it. The copy below then makes it the
           current name. */
        more = vrex.get_next_node_data(0, name, next, &number, &renamed);
        memcpy(name, next, sizeof name);
    }
    for (n = 0; n < 2; ++n) {
        int result;
        /* A call that writes nothing prints as an empty name instead of the channel before. */
        text[0] = '\0';
        result = vrex.get_chan_name(0, n, text);
        printf("channel %d %d %s\n", n, result, text);
    }
    /* Groups 0 to 4, with the results of two separate queries on one line. The start value -1
       shows when the enable flag was not written, since 0 could be a real answer. */
    for (n = 0; n <= 4; ++n) {
        int enabled = -1;
        int result = vrex.get_node_log_enable(0, n, &enabled);
        int info;
        text[0] = '\0';
        info = vrex.get_node_group_info(0, n, text);
        printf("group %d %d %d %d %s\n", n, result, enabled, info, text);
    }
    /* The masks of 0 to 7 follow the same pattern; the result before the mask tells whether to
       believe it. */
    for (n = 0; n <= 7; ++n) {
        int mask = -1;
        int result = vrex.get_thread_group_mask(0, n, &mask);
        printf("threads %d %d %d\n", n, result, mask);
    }
    /* Only the return value is printed; the sample and the time words are there because the call
       needs somewhere to write. */
    printf("analog %d\n", vrex.get_analog_node_last_data(0, 0, &sample, &w0, &w1, &w2));
}

/* Gives step_run a command alone, with empty texts and all its numbers 0. Returns what step_run
   returns, where 0 means the command was accepted. The run itself advances only in the loops that
   call run_objects_for_awhile. */
static int start(int command) {
    return vrex.step_run(command, 0, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

/* Loads, binds, installs the handler, opens the project and then runs in the mode named by the
   third argument. Only "nodes" and "close" are compared; any other word there runs the example to
   its script's exit. */
int main(int argc, char** argv) {
    int failOnPurpose = 0;
    int ownPath = 0;
    int bursts = 0;
    int n;
    if (argc < 4) {
        fprintf(stderr, "usage: %s LIBRARY FOLDER verdict|close|nodes [fail]\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves the library's own references at once, so an unresolved one fails here and
       not in the middle of a run. RTLD_LOCAL keeps its symbols out of the global scope, which
       leaves dlsym on this handle as the way to reach them. */
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 2;
    }
    if (bind_all() != 0) {
        return 2;
    }
    /* Installed before the project is opened, so that messages about options and the build reach
       standard error too. */
    vrex.set_screen_handler(handler);
    /* The words after the mode may come in any order, and unknown ones are ignored. */
    for (n = 4; n < argc; ++n) {
        failOnPurpose |= strcmp(argv[n], "fail") == 0;
        ownPath |= strcmp(argv[n], "own-path") == 0;
    }
    /* The library's own path doubles as the program path unless own-path was given. */
    if (open_project(argv[1], argv[2], failOnPurpose, ownPath) != 0) {
        return 3;
    }
    if (strcmp(argv[3], "nodes") == 0) {
        /* Run to 28 us, then print every change of the node "Toggle": "change HIGH MIDDLE LOW VALUE". */
        int node = -1;
        int index = 0;
        int value = 0;
        int data = 0;
        int w0 = 0;
        int w1 = 0;
        int w2 = 0;
        /* The start must be accepted before the second command sets the stop time. The 28 stands
           in the microseconds place, after the seconds and the milliseconds. */
        if (start(12) != 0 || vrex.step_run(17, 0, "", "", "", 0, 0, 0, 0, 0, 28, 0, 0, 0, 0) != 0) {
            return 3;
        }
        /* Each call runs one burst and returns 0 while the run goes on. There is no limit on the
           bursts, so the loop relies on the stop time to end it. */
        while (vrex.run_objects_for_awhile() == 0) {
            ++bursts;
        }
        /* The name is turned into a node number first, since the lookup by time needs it. That
           lookup supplies the index and value from which the walk starts. */
        if (vrex.get_node_num_from_name(0, "Toggle", &node) != 0 ||
            vrex.get_node_by_time(0, 0, 0, 0, 0, 0, node, 0, &index, &value, &data, &w0, &w1, &w2) != 0) {
            return 3;
        }
        /* The first entry is already in hand, so it is printed before the next is asked for. Each
           step passes the index and value just printed and receives the new ones in the same
           variables, which works because the inputs are passed by value. A result other than 0
           ends the walk. */
        do {
            printf("change %d %d %d %d\n", w0, w1, w2, value);
        } while (vrex.get_node_by_index(0, 0, 1, index, node, 0, value, 0, &index, &value, &data, &w0, &w1, &w2) ==
                 0);
        report_nodes();
        fflush(stdout);
        return 0;
    }
    if (strcmp(argv[3], "close") == 0) {
        /* Half the script's time: its exit is never reached. */
        int w0 = 0;
        int w1 = 0;
        int w2 = 0;
        if (start(12) != 0 || vrex.step_run(17, 0, "", "", "", 0, 0, 0, 0, 0, 15, 0, 0, 0, 0) != 0) {
            return 3;
        }
        while (vrex.run_objects_for_awhile() == 0) {
            ++bursts;
        }
        /* The time must be read before the library is unloaded, as the pointers in the table are
           invalid afterwards. It is in femtoseconds, split over three 32-bit words with the lowest
           last: exactly 15 us, or 15000000000, would print as 0 3 2115098112. A low word of 2^31
           or more prints as a negative number. */
        vrex.get_current_time(&w0, &w1, &w2);
        printf("stopped at %d %d %d after %d bursts\n", w0, w1, w2, bursts);
        /* Flushed before the unload, so that the line is out even if the process ends during it. */
        fflush(stdout);
        /* Unloading is what this mode tries out, so a refusal counts as a failed step. Nothing may
           be called through the table after this. */
        if (dlclose(library) != 0) {
            fprintf(stderr, "host: %s\n", dlerror());
            return 3;
        }
        return 0;
    }
    /* The verdict mode sets no stop time. The script's exit is expected to end the process inside
       the loop below, with the verdict as its exit code. */
    if (start(11) != 0) {
        return 3;
    }
    while (vrex.run_objects_for_awhile() == 0) {
        ++bursts;
    }
    /* Reached only when the run stopped and the process is still alive. The separate code 4 lets a
       caller tell this from a failed load or project step. */
    fprintf(stderr, "host: the run ended after %d bursts without exit\n", bursts);
    return 4;
}
