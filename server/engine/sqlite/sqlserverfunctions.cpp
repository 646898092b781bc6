/*
 * Installs the number, string and date functions and then the aggregates on one connection,
 * handing the collator to the first three.
 */
#include "sqlserverfunctions.h"

#include "functionsupport.h"

namespace brelo::server {

void registerSqlServerFunctions(sqlite3* db, TextCollator* collator)
{
    using namespace sqlitefunctions;
    registerFunctions(db, collator, numberFunctions());
    registerFunctions(db, collator, stringFunctions());
    registerFunctions(db, collator, dateFunctions());
    registerAggregates(db);
}

} // namespace brelo::server
