# Warnings a compiler raises wrongly, silenced only for the compiler that raises them.

# GCC 12 (Debian 12's compiler) reports -Wrestrict inside std::string's own copy when a short
# literal is assigned or prepended (`s = "*"`, `"." + name`) once -O3 inlines it: GCC bug
# 105651, mended in later releases. The warning then names libstdc++'s memcpy, not our code.
# -O2 builds do not inline that far and keep the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release,MinSizeRel>>:-Wno-restrict>)
endif()
