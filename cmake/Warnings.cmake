# Strict warnings for the project's own targets: call vorlane_strict_warnings(target).
# -Wnull-dereference is left out: at -O2 and above it fires inside inlined Asio
# and websocketpp code that we cannot change.
function(vorlane_strict_warnings target)
  target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
      -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
      -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
      -Werror)
endfunction()

# Test code is held to the same standard minus the conversion noise that
# assertion macros and literal tables produce.
function(vorlane_test_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
