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
