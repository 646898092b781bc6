# ServerProcess: starts a real brelolager-server for a test. No SQLite of any kind is linked
# here, so client tests that link SQLCipher can use it. The Windows build's tests start the
# host's server (BRELOLAGER_NATIVE_SERVER) through the launcher of their harness.
add_library(brelo_serverprocess STATIC
    ${CMAKE_CURRENT_LIST_DIR}/hostprogram.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hostprogram.h
    ${CMAKE_CURRENT_LIST_DIR}/serverprocess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serverprocess.h
)
target_include_directories(brelo_serverprocess PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brelo_serverprocess PUBLIC Qt6::Core PRIVATE PkgConfig::HTTPLIB
    nlohmann_json::nlohmann_json)
target_compile_definitions(brelo_serverprocess PRIVATE
    BRELO_PG_CLUSTER_DIR="${BRELO_PG_CLUSTER_DIR}"
    BRELO_PG_CLUSTER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/pgcluster.sh")
if(WIN32)
    find_package(Qt6 REQUIRED COMPONENTS Network)
    target_link_libraries(brelo_serverprocess PRIVATE Qt6::Network)
endif()
if(BRELOLAGER_NATIVE_SERVER)
    target_compile_definitions(brelo_serverprocess PRIVATE
        BRELOLAGER_SERVER_PATH="${BRELOLAGER_NATIVE_SERVER}")
elseif(TARGET brelolager-server)
    target_compile_definitions(brelo_serverprocess PRIVATE
        BRELOLAGER_SERVER_PATH="$<TARGET_FILE:brelolager-server>")
    add_dependencies(brelo_serverprocess brelolager-server)
else()
    target_compile_definitions(brelo_serverprocess PRIVATE
        BRELOLAGER_SERVER_PATH="brelolager-server")
endif()
