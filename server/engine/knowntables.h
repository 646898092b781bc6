#pragma once

#include "valueformat.h"

#include <map>
#include <string>
#include <vector>

namespace brelo::server {

// A table of the database with its columns as the database spells them, in their order. The
// identity column has the kind Identity: the database assigns it.
struct KnownColumn
{
    std::string name;
    ColumnKind kind;
};

struct KnownTable
{
    std::string name;
    std::vector<KnownColumn> columns;
};

// The tables of a database by their upper-case name.
using KnownTables = std::map<std::string, KnownTable>;

} // namespace brelo::server
