#!/usr/bin/env python3
"""A host of the engine library written with ctypes: it loads the library, binds every export by name
and runs the example in a folder until its script's exit ends the process with the verdict.

    vrex_host.py LIBRARY FOLDER [fail|nodes]

With "nodes" it runs to 28 us instead and prints every change of the node "Toggle" as
"change HIGH MIDDLE LOW VALUE", then the answers of the other node queries as the C host does.

Every message the handler gets goes to standard error as "[kind|caption] text". Exit codes of its own:
2 a bind failed, 3 a step of the project failed, 4 the run ended without exit."""

import ctypes
import os
import sys

FILE_SIZE = 261
TEXT_SIZE = 2048

ScreenHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int)
c_int_p = ctypes.POINTER(ctypes.c_int)
c_str = ctypes.c_char_p
c_int = ctypes.c_int
c_buf = ctypes.c_char_p  # a buffer the library writes
c_float_p = ctypes.POINTER(ctypes.c_float)

EXPORTS = {
    "set_screen_handler": (ScreenHandler, [ScreenHandler]),
    "make_message": (None, [c_str, c_str, c_int]),
    "set_cmd_line_option": (c_int, [c_int, c_str, ctypes.c_char_p]),
    "add_build_define": (c_int, [c_str]),
    "get_set_ide_is_setting": (c_int, [c_int, c_int, c_int_p, c_int_p]),
    "setting_access": (c_int, [c_int, c_int, c_int] + [c_int_p] * 10 + [ctypes.c_char_p]),
    "do_file": (c_int, [c_str, ctypes.c_char_p, c_int, c_int, c_int]),
    "get_etpu_mem_sizes": (c_int, [c_str, c_int_p, c_int_p, c_int_p, c_int_p]),
    "func_dll": (c_int, [c_int, ctypes.c_char_p, ctypes.c_void_p]),
    "get_target": (c_int, [c_int, ctypes.c_char_p]),
    "get_set_active_target": (c_int, [c_int_p, c_int]),
    "step_run": (c_int, [c_int, c_int, c_str, c_str, c_str] + [c_int] * 10),
    "run_objects_for_awhile": (c_int, []),
    "get_active_info": (c_int, [c_str, ctypes.c_char_p, c_int_p, c_int_p, c_int, ctypes.c_char_p, c_int_p]
                        + [ctypes.c_char_p] * 4 + [c_int_p]),
    "get_current_time": (c_int, [c_int_p] * 3),
    "get_context_time": (c_int, [c_int_p] * 4),
    "get_femtoseconds_per_clock": (c_int, [c_int, c_int_p]),
    "get_time_display_settings": (c_int, [c_int_p] * 3),
    "get_mixed_asm_line": (c_int, [c_str, c_str, ctypes.c_char_p, c_int]),
    "find_nearest_valid_line": (c_int, [c_str, c_int, c_int_p, c_int_p]),
    "add_breakpoint": (c_int, [c_str, c_int, c_int, c_int]),
    "delete_all_breakpoints": (c_int, []),
    "get_coverage": (c_int, [c_str, c_str, c_int, c_int_p]),
    "get_node_num_from_name": (c_int, [c_int, c_str, c_int_p]),
    "get_node_by_time": (c_int, [c_int] * 8 + [c_int_p] * 6),
    "get_node_by_index": (c_int, [c_int] * 8 + [c_int_p] * 6),
    "get_set_symbol_by_name": (c_int, [c_int, c_buf, c_buf, c_buf, c_int, c_int_p, c_int, c_int, c_int_p,
                                       c_int_p, c_int]),
    "get_symbol_by_index": (c_int, []),
    "get_local_variable_handle": (c_int, [c_int, c_int, c_int_p, ctypes.POINTER(ctypes.c_void_p)]),
    "get_local_variable_by_index": (c_int, [c_int, ctypes.c_void_p, c_int, c_buf, c_int_p, c_int_p]),
    "release_local_variable_handle": (c_int, [c_int, ctypes.c_void_p]),
    "get_fast_text_win_text": (c_int, [c_int, c_int, c_buf, c_int]),
    "get_index_time": (c_int, [c_int] * 4 + [c_int_p] * 4),
    "get_node_datastamp": (c_int, [c_int, c_int] + [c_int_p] * 16),
    "get_first_node_data": (c_int, [c_int, c_buf, c_int_p, c_int_p]),
    "get_next_node_data": (c_int, [c_int, c_str, c_buf, c_int_p, c_int_p]),
    "get_chan_name": (c_int, [c_int, c_int, c_buf]),
    "get_node_log_enable": (c_int, [c_int, c_int, c_int_p]),
    "get_node_behavior_available": (c_int, [c_int, c_int, c_int_p]),
    "get_node_group_info": (c_int, [c_int, c_int, c_buf]),
    "enable_disable_log_group": (c_int, [c_int] * 3),
    "get_thread_group_mask": (c_int, [c_int, c_int, c_int_p]),
    "set_thread_group_mask": (c_int, [c_int] * 3),
    "add_discrete_node_symbol": (c_int, [c_int, c_str, c_buf, c_int_p, c_int, c_int, c_int]),
    "remove_discrete_node_symbol": (c_int, [c_int, c_str]),
    "get_discrete_node_by_index": (c_int, [c_int, c_int, c_buf, c_int_p, c_int_p, c_float_p, c_float_p, c_int_p,
                                           c_int_p]),
    "get_discrete_node_by_name": (c_int, [c_int, c_str, c_int_p, c_int_p, c_float_p, c_float_p, c_int_p]),
    "get_discrete_node_extended_data": (c_int, [c_int, c_int, c_buf, c_int_p, c_int_p, c_int_p]),
    "get_discrete_node_state_by_time": (c_int, [c_int] * 6 + [c_int_p, c_float_p] + [c_int_p] * 3
                                        + [c_int, c_buf]),
    "get_discrete_node_state_by_index": (c_int, [c_int] * 4 + [c_int_p, c_float_p] + [c_int_p] * 3),
    "get_discrete_node_data_range": (c_int, [c_int] * 9 + [c_float_p] * 2),
    "get_analog_node_by_time": (c_int, [c_int] * 6 + [c_int_p, c_float_p] + [c_int_p] * 3),
    "get_analog_node_by_index": (c_int, [c_int] * 4 + [c_int_p, c_float_p] + [c_int_p] * 3),
    "get_analog_node_last_data": (c_int, [c_int, c_int, c_float_p] + [c_int_p] * 3),
    "get_analog_node_data_range": (c_int, [c_int] * 9 + [c_float_p] * 2),
    "get_analog_node_data_by_index": (c_int, [c_int, c_int, c_buf, c_buf, c_float_p, c_float_p, c_int_p, c_int_p]),
    "get_analog_node_data_by_name": (c_int, [c_int, c_buf, c_buf, c_float_p, c_float_p, c_int_p, c_int_p]),
}


def on_message(text, caption, kind):
    sys.stderr.write("[%d|%s] %s\n" % (kind, caption.decode(errors="replace"), text.decode(errors="replace")))
    sys.stderr.flush()
    return 0


# Kept for as long as the library may call it.
HANDLER = ScreenHandler(on_message)


def bind(path):
    library = ctypes.CDLL(path)
    exports = {}
    for name, (result, arguments) in EXPORTS.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            sys.stderr.write("host: no export %s\n" % name)
            sys.exit(2)
        function.restype = result
        function.argtypes = arguments
        exports[name] = function
    return exports


def walk_toggle(vrex):
    if vrex["step_run"](12, 0, b"", b"", b"", *([0] * 10)) != 0:
        return 3
    if vrex["step_run"](17, 0, b"", b"", b"", 0, 0, 0, 0, 0, 28, 0, 0, 0, 0) != 0:
        return 3
    while vrex["run_objects_for_awhile"]() == 0:
        pass
    node = c_int(-1)
    if vrex["get_node_num_from_name"](0, b"Toggle", ctypes.byref(node)) != 0:
        return 3
    index, value, data, w0, w1, w2 = (c_int(0) for _ in range(6))
    outputs = [ctypes.byref(v) for v in (index, value, data, w0, w1, w2)]
    if vrex["get_node_by_time"](0, 0, 0, 0, 0, 0, node.value, 0, *outputs) != 0:
        return 3
    while True:
        print("change %d %d %d %d" % (w0.value, w1.value, w2.value, value.value))
        if vrex["get_node_by_index"](0, 0, 1, index.value, node.value, 0, value.value, 0, *outputs) != 0:
            break
    report_nodes(vrex)
    sys.stdout.flush()
    return 0


def report_nodes(vrex):
    """What the other node queries answer after the walk, as the C host prints it."""
    index, w0, w1, w2, number, renamed = (c_int(0) for _ in range(6))
    for oldest in range(2):
        result = vrex["get_index_time"](0, 0, oldest, 0, *(ctypes.byref(v) for v in (index, w0, w1, w2)))
        print("end %d %d %d %d %d %d" % (oldest, result, index.value, w0.value, w1.value, w2.value))
    name = ctypes.create_string_buffer(TEXT_SIZE)
    following = ctypes.create_string_buffer(TEXT_SIZE)
    more = vrex["get_first_node_data"](0, name, ctypes.byref(number), ctypes.byref(renamed))
    for _ in range(128):
        if more != 0:
            break
        print("vector %s %d %d" % (name.value.decode(), number.value, renamed.value))
        more = vrex["get_next_node_data"](0, name.value, following, ctypes.byref(number), ctypes.byref(renamed))
        name.value = following.value
    text = ctypes.create_string_buffer(TEXT_SIZE)
    for channel in range(2):
        text.value = b""
        result = vrex["get_chan_name"](0, channel, text)
        print("channel %d %d %s" % (channel, result, text.value.decode()))
    for group in range(5):
        enabled = c_int(-1)
        result = vrex["get_node_log_enable"](0, group, ctypes.byref(enabled))
        text.value = b""
        info = vrex["get_node_group_info"](0, group, text)
        print("group %d %d %d %d %s" % (group, result, enabled.value, info, text.value.decode()))
    for group in range(8):
        mask = c_int(-1)
        result = vrex["get_thread_group_mask"](0, group, ctypes.byref(mask))
        print("threads %d %d %d" % (group, result, mask.value))
    sample = ctypes.c_float(0)
    result = vrex["get_analog_node_last_data"](0, 0, ctypes.byref(sample), *(ctypes.byref(v) for v in (w0, w1, w2)))
    print("analog %d" % result)


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    path, folder = sys.argv[1], sys.argv[2]
    fail_on_purpose = len(sys.argv) > 3 and sys.argv[3] == "fail"
    nodes = len(sys.argv) > 3 and sys.argv[3] == "nodes"
    vrex = bind(path)
    vrex["set_screen_handler"](HANDLER)
    message = ctypes.create_string_buffer(TEXT_SIZE)

    def option(kind, value):
        if vrex["set_cmd_line_option"](kind, value.encode(), message) != 0:
            sys.stderr.write("host: option %d refused\n" % kind)
            sys.exit(3)

    def file_step(target, name, kind, action):
        file = ctypes.create_string_buffer(os.path.join(folder, name).encode(), FILE_SIZE)
        if vrex["do_file"](target, file, kind, action, 0) != 0:
            sys.stderr.write("host: do_file type %d action %d of %s failed\n" % (kind, action, name))
            sys.exit(3)

    option(3, os.path.join(folder, "run.log"))
    option(5, "1")
    option(7, "etpu_toggle")
    if fail_on_purpose:
        option(1, "#define FAIL_ON_PURPOSE 1")
    default, off = c_int(0), c_int(0)
    vrex["get_set_ide_is_setting"](11320, 1, ctypes.byref(default), ctypes.byref(off))
    program = ctypes.create_string_buffer(path.encode(), FILE_SIZE)
    if vrex["do_file"](None, program, 4, 0, 0) != 0:
        return 3
    file_step(None, "etpu_toggle.TelvoProject", 3, 1)
    file_step(None, "etpu_toggle.TelvoProject", 3, 0)
    file_step(None, "etpu_toggle.VrexBuild", 1, 0)
    found = 0
    for target in range(128):
        name = ctypes.create_string_buffer(TEXT_SIZE)
        if vrex["get_target"](target, name) == 0:
            continue
        found += 1
        file_step(name.value, "etpu_toggle.srec", 5, 0)
        file_step(name.value, "etpu_toggle.cmd", 8, 0)
        file_step(name.value, "etpu_toggle.vec", 10, 0)
    if found == 0:
        sys.stderr.write("host: the build made no target\n")
        return 3
    if nodes:
        return walk_toggle(vrex)
    if vrex["step_run"](11, 0, b"", b"", b"", *([0] * 10)) != 0:
        return 3
    bursts = 0
    while vrex["run_objects_for_awhile"]() == 0:
        bursts += 1
    sys.stderr.write("host: the run ended after %d bursts without exit\n" % bursts)
    return 4


if __name__ == "__main__":
    sys.exit(main())
