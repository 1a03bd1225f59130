# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build, the
# content compilers included (they run under it during the build).
# -DDZ_SANITIZE=ON; meant for a Debug build. Undefined behaviour stops the
# program, and assertions stay on whatever the build type.
option(DZ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(DZ_SANITIZE OR DZ_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
# The fuzz build gives every library coverage feedback; only the fuzz
# targets link the fuzzer's own main.
if(DZ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link -UNDEBUG)
endif()

# Extra environment of every test (see dz_test_dir).
set(DZ_TEST_SANITIZE_ENV "")
if(DZ_SANITIZE)
  add_compile_options(-UNDEBUG)
  set(DZ_TEST_SANITIZE_ENV
    "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# ThreadSanitizer (-DDZ_TSAN=ON), for the link's worker threads; scripts/tsan
# builds the link tests with it. It cannot share a build with the others.
option(DZ_TSAN "Build with ThreadSanitizer" OFF)
if(DZ_TSAN)
  if(DZ_SANITIZE OR DZ_FUZZ)
    message(FATAL_ERROR "DZ_TSAN cannot be combined with DZ_SANITIZE or DZ_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  list(APPEND DZ_TEST_SANITIZE_ENV "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()
