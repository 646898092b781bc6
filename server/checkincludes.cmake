# Fails when a server source includes a project header by a path (a folder or ".." in the
# quotes): the layers reach each other only through their libraries' include paths, so a layer
# cannot include a header of a layer above it. Run by the build with ROOT and STAMP set.
file(GLOB_RECURSE sources ${ROOT}/*.cpp ${ROOT}/*.h ${ROOT}/*.in)
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*[/\\\\]")
    foreach(line IN LISTS lines)
        file(RELATIVE_PATH where ${ROOT} ${source})
        string(STRIP "${line}" line)
        string(APPEND found "\n  server/${where}: ${line}")
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR "include server headers by their name only; the layer's library gives "
                        "the path, and a layer above is out of reach on purpose:${found}")
endif()
file(TOUCH ${STAMP})
