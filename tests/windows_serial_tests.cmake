# Read by CTest after the discovered tests of windows_test: the case that sends Ctrl-C to every
# process on the console runs alone, and the console cases never beside each other.
set_tests_properties(windows.ctrl_c_removes_the_temporary_file_and_ends_as_interrupted PROPERTIES RUN_SERIAL ON)
set_tests_properties(windows.diagnostics_on_a_console_show_every_character PROPERTIES RESOURCE_LOCK wine_console)
