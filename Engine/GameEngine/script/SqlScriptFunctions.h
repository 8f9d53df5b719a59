#pragma once
// The SQL binding area: development builds record project and language
// data in a database. Here no connection is ever made; the functions accept
// what scripts pass and change nothing.
void RegisterSqlScriptFunctions();
