# Warnings and sanitizers for our own targets. Third-party headers come in as
# system includes, so -Wall -Wextra speaks about our code only.
add_library(trawlix_flags INTERFACE)
target_compile_options(trawlix_flags INTERFACE -Wall -Wextra)
if(TRAWLIX_WERROR)
  target_compile_options(trawlix_flags INTERFACE -Werror)
endif()

if(TRAWLIX_SANITIZE AND TRAWLIX_TSAN)
  message(FATAL_ERROR "TRAWLIX_SANITIZE and TRAWLIX_TSAN cannot be combined")
endif()

if(TRAWLIX_FUZZ)
  # Every library is instrumented for the fuzzer; the fuzz targets add its main.
  set(trawlix_sanitizer_flags -fsanitize=fuzzer-no-link,address,undefined
                              -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(TRAWLIX_SANITIZE)
  set(trawlix_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                              -fno-omit-frame-pointer)
elseif(TRAWLIX_TSAN)
  set(trawlix_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(trawlix_sanitizer_flags)
  target_compile_options(trawlix_flags INTERFACE ${trawlix_sanitizer_flags})
  target_link_options(trawlix_flags INTERFACE ${trawlix_sanitizer_flags})
endif()

# add_trawlix_library(<layer> SOURCES ... DEPS ...): one static library per layer,
# trawlix_<layer>, used by its alias Trawlix::<layer>; each names the layers below it that
# it uses.
function(add_trawlix_library layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(name trawlix_${layer})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(Trawlix::${layer} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE trawlix_flags)
endfunction()
