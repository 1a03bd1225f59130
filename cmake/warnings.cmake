# Compiler warnings for every target; -DDZ_WERROR=ON makes them errors.
option(DZ_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(DZ_WERROR)
  add_compile_options(-Werror)
endif()
