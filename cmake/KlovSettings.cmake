# Two interface targets that product and test code link privately: the warning set and the
# build settings (sanitizers, assertions).
include(CheckCXXCompilerFlag)

add_library(klov_warnings INTERFACE)
target_compile_options(klov_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wextra-semi -Wcast-align)
if(KLOV_WERROR)
  target_compile_options(klov_warnings INTERFACE -Werror)
endif()

add_library(klov_settings INTERFACE)
target_compile_definitions(klov_settings INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(KLOV_SANITIZE)
  target_compile_options(klov_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(klov_settings INTERFACE -fsanitize=address,undefined)
endif()
if(KLOV_TSAN)
  target_compile_options(klov_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(klov_settings INTERFACE -fsanitize=thread)
endif()
