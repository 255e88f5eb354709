# Helpers shared by the folder CMakeLists.

# vq_library(<target> [DEPS libs...]): a static library of every .cpp in the
# calling folder (not its subfolders). Includes are rooted at the repository.
function(vq_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        # A folder with headers only so far still gives a target to link.
        set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY VQ_LIBRARIES ${target})
endfunction()

# The libraries registered so far, for executables that want all of them.
function(vq_all_libraries out)
    get_property(libs GLOBAL PROPERTY VQ_LIBRARIES)
    set(${out} ${libs} PARENT_SCOPE)
endfunction()
