# The program's version and its private-build label, carried by every
# executable in an ELF note (section ".note.vqversion", owner "VQVersion",
# type 1):
#   four 16-bit parts of PROJECT_VERSION, 32-bit flags (0x8: private build),
#   the label, zero-terminated.
# The label is VQ_BUILD_LABEL when given (-DVQ_BUILD_LABEL=...; empty: no
# private-build flag), else the git description of the source tree at
# configure time, else "dev". The program reads the note back through
# plat::GetFileVersionString (platform/file_version.h).

if(NOT DEFINED VQ_BUILD_LABEL)
    set(VQ_BUILD_LABEL "dev")
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty
                        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                        OUTPUT_VARIABLE vq_git_label OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE vq_git_result ERROR_QUIET)
        if(vq_git_result EQUAL 0 AND vq_git_label)
            set(VQ_BUILD_LABEL "${vq_git_label}")
        endif()
    endif()
endif()
# Only plain characters reach the assembler text, at most 63 of them.
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" VQ_BUILD_LABEL "${VQ_BUILD_LABEL}")
string(SUBSTRING "${VQ_BUILD_LABEL}" 0 63 VQ_BUILD_LABEL)
string(LENGTH "${VQ_BUILD_LABEL}" vq_label_length)
if(vq_label_length GREATER 0)
    set(VQ_VERSION_FLAGS 8)
else()
    set(VQ_VERSION_FLAGS 0)
endif()
math(EXPR VQ_VERSION_DESC_SIZE "12 + ${vq_label_length} + 1")
foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
        set(VQ_VERSION_${part} 0)
    else()
        set(VQ_VERSION_${part} ${PROJECT_VERSION_${part}})
    endif()
endforeach()
message(STATUS "Velquor ${VQ_VERSION_MAJOR}.${VQ_VERSION_MINOR}.${VQ_VERSION_PATCH}.${VQ_VERSION_TWEAK} label '${VQ_BUILD_LABEL}'")

configure_file(${CMAKE_SOURCE_DIR}/cmake/version_info.h.in ${CMAKE_BINARY_DIR}/generated/version_info.h @ONLY)
add_library(vq_version_note OBJECT ${CMAKE_SOURCE_DIR}/cmake/version_note.cpp)
target_include_directories(vq_version_note PRIVATE ${CMAKE_BINARY_DIR}/generated)

# Gives every executable defined below `dir` the note. Run once all folders
# are added.
function(vq_add_version_note_to_executables dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_sources(${target} PRIVATE $<TARGET_OBJECTS:vq_version_note>)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        vq_add_version_note_to_executables(${subdir})
    endforeach()
endfunction()
