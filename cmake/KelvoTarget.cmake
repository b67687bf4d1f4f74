include(GenerateExportHeader)

# Per-target build settings: the language level, warnings and (optionally) sanitizers.
function(kelvo_target_settings target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(KELVO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# A shared library that exports only the declarations its headers mark with <TARGET>_EXPORT
# (from the generated <target>_export.h); everything else stays inside it. Versioned with the
# project: the SONAME carries the major version. No install RPATH: the program's own RPATH has
# loaded every library a library needs (CMake would pad the build-tree RPATH with empty entries,
# which name the current folder, to make room for one).
function(kelvo_exported_library target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                             VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  generate_export_header(${target} EXPORT_FILE_NAME ${PROJECT_BINARY_DIR}/exports/${target}_export.h)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/exports>)
endfunction()
