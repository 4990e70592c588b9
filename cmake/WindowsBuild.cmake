# What the Windows build needs besides its toolchain (MingwToolchain.cmake).
#
# websocketpp, Asio and nlohmann json are header-only and the same for every
# platform, but they live in /usr/include beside glibc's headers, which must
# not be on a Windows include path. The build gives them a directory of their
# own that links to just those three.
enable_language(RC)

set(VORLANE_HEADER_SOURCE /usr/include CACHE PATH "Where the header-only libraries are installed")
set(third_party_headers ${CMAKE_BINARY_DIR}/third-party-include)
file(MAKE_DIRECTORY ${third_party_headers})
foreach(entry websocketpp asio asio.hpp nlohmann)
  if(NOT EXISTS ${VORLANE_HEADER_SOURCE}/${entry})
    message(FATAL_ERROR "${VORLANE_HEADER_SOURCE}/${entry} is missing: run make deps")
  endif()
  file(CREATE_LINK ${VORLANE_HEADER_SOURCE}/${entry} ${third_party_headers}/${entry} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${third_party_headers})
set(WEBSOCKETPP_INCLUDE_DIR ${third_party_headers})
set(ASIO_INCLUDE_DIR ${third_party_headers})

# Windows 10 is the oldest system the host application runs on. websocketpp
# takes mingw for a compiler without C++11 threads and would ask for Boost;
# this toolchain has them.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX _WEBSOCKETPP_CPP11_THREAD_)
