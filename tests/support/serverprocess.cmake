# ServerProcess: starts a real brelolager-server for a test. No SQLite of any kind is linked
# here, so client tests that link SQLCipher can use it.
add_library(brelo_serverprocess STATIC
    ${CMAKE_CURRENT_LIST_DIR}/serverprocess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serverprocess.h
)
target_include_directories(brelo_serverprocess PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brelo_serverprocess PUBLIC Qt6::Core PRIVATE PkgConfig::HTTPLIB
    nlohmann_json::nlohmann_json)
target_compile_definitions(brelo_serverprocess PRIVATE
    BRELO_PG_CLUSTER_DIR="${BRELO_PG_CLUSTER_DIR}"
    BRELO_PG_CLUSTER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/pgcluster.sh")
if(TARGET brelolager-server)
    target_compile_definitions(brelo_serverprocess PRIVATE
        BRELOLAGER_SERVER_PATH="$<TARGET_FILE:brelolager-server>")
    add_dependencies(brelo_serverprocess brelolager-server)
else()
    target_compile_definitions(brelo_serverprocess PRIVATE
        BRELOLAGER_SERVER_PATH="brelolager-server")
endif()
