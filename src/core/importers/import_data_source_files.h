#pragma once

#include <QStringList>

namespace kto {

class RaruzazizTask;

// The local files an Import Data task reads when a flow runs it, as its configuration names them and in
// the order the run reads them: the delimited-text or Parquet file of its input, else the report of its
// print report definition or the workbook of its Excel import, then the report or JSON file imported
// before the script runs. Paths as written (placeholders unresolved), an address given where a file
// stands included; none for a web service (REST API, Google Sheets), a configuration that names no file
// and one the run cannot read either.
QStringList importDataSourceFiles(const RaruzazizTask &task);

} // namespace kto
