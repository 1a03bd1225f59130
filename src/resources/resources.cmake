# The string tables: UTF-8 sources in resources/strings/*.ja.txt and
# *.en.txt (one file per owner; "<id><TAB><text>" a line, '#' comments,
# escapes \n \t \\) are converted to CP932 at build time by tools/strconv
# and compiled into dz_shell.
set(DZ_STRINGS_DIR ${CMAKE_CURRENT_LIST_DIR}/strings)
file(GLOB DZ_STRING_SOURCES CONFIGURE_DEPENDS ${DZ_STRINGS_DIR}/*.txt)
list(SORT DZ_STRING_SOURCES)

add_executable(dz_strconv ${CMAKE_SOURCE_DIR}/tools/strconv/strconv.cpp ${CMAKE_SOURCE_DIR}/src/platform/text_convert.cpp)
target_include_directories(dz_strconv PRIVATE ${CMAKE_SOURCE_DIR}/src)

set(DZ_STRING_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/resources/string_table.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/resources)
add_custom_command(
  OUTPUT ${DZ_STRING_TABLE_CPP}
  COMMAND dz_strconv ${DZ_STRING_TABLE_CPP} ${DZ_STRING_SOURCES}
  DEPENDS dz_strconv ${DZ_STRING_SOURCES}
  COMMENT "Converting the string tables to CP932"
  VERBATIM)

# dz_shell is defined after this file is included; attach the table then.
cmake_language(DEFER CALL target_sources dz_shell PRIVATE ${DZ_STRING_TABLE_CPP})
# The pointer images are data of this folder too.
set(DZ_CURSORS_CPP ${CMAKE_CURRENT_LIST_DIR}/cursors.cpp)
cmake_language(DEFER CALL target_sources dz_shell PRIVATE ${DZ_CURSORS_CPP})
# The command icons of the unit panels and the floating palette.
set(DZ_COMMAND_ICONS_CPP ${CMAKE_CURRENT_LIST_DIR}/command_icons.cpp)
cmake_language(DEFER CALL target_sources dz_shell PRIVATE ${DZ_COMMAND_ICONS_CPP})
