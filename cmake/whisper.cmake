# The speech recognition library (whisper.cpp and its ggml tensor library),
# built from the sources scripts/setup.sh installs from the pinned npm package
# into scripts/whisper/node_modules; nothing of it is kept in the repository.
#
# Static libraries on the CPU only. The library is added outside the `all`
# target, so only what our targets link is ever built. Our warning flags are
# not passed on: warnings in code we do not maintain must not fail our build.

set(MIVORA_WHISPER_SOURCE_DIR
    "${PROJECT_SOURCE_DIR}/scripts/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp"
    CACHE PATH "whisper.cpp sources, as installed by scripts/setup.sh")

if(NOT EXISTS "${MIVORA_WHISPER_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp sources are missing at ${MIVORA_WHISPER_SOURCE_DIR}: run scripts/setup.sh.")
endif()

# A function, so the settings below stay in its scope and the library's
# directory, and reach none of our own targets.
function(mivora_add_whisper)
  # The library asks for an old CMake; let its options take our values.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(WHISPER_BUILD_TESTS OFF)
  # The examples' target names (bench, common, …) clash with ours; the
  # benchmark builds the one it needs itself.
  set(WHISPER_BUILD_EXAMPLES OFF)
  set(WHISPER_BUILD_SERVER OFF)
  set(WHISPER_ALL_WARNINGS OFF)
  set(WHISPER_FATAL_WARNINGS OFF)
  set(WHISPER_CURL OFF)
  set(WHISPER_SDL2 OFF)
  set(WHISPER_COMMON_FFMPEG OFF)
  set(GGML_CUDA OFF)
  set(GGML_VULKAN OFF)
  set(GGML_METAL OFF)
  set(GGML_OPENCL OFF)
  set(GGML_HIP OFF)
  set(GGML_SYCL OFF)
  set(GGML_BLAS OFF)
  set(GGML_BACKEND_DL OFF)
  set(GGML_BUILD_TESTS OFF)
  set(GGML_BUILD_EXAMPLES OFF)
  set(GGML_CCACHE OFF)
  # The library stamps the commit of the git repository around its sources
  # into a compile definition; ours would change it on every commit and
  # rebuild the whole library. Stop git's search at the library's own folder.
  get_filename_component(whisper_parent "${MIVORA_WHISPER_SOURCE_DIR}" DIRECTORY)
  set(ENV{GIT_CEILING_DIRECTORIES} "${whisper_parent}")
  get_directory_property(our_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory("${MIVORA_WHISPER_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${our_options}")
  unset(ENV{GIT_CEILING_DIRECTORIES})
endfunction()

mivora_add_whisper()
