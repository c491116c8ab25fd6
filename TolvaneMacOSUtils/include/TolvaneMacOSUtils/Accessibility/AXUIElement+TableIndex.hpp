#pragma once

#include <cstdint>
#include <initializer_list>

#include "Foundation/FatalError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane {

// A cell's place in a table: column, then row.
struct AXUIElement::TableIndex {
  std::int64_t column = 0;
  std::int64_t row = 0;

  TableIndex() = default;
  TableIndex(std::int64_t column, std::int64_t row) : column(column), row(row) {}

  // The list rule: no integer is column 0 and row 0, one is the row in
  // column 0, two are column and row. More than two is a programming error.
  static TableIndex fromList(std::initializer_list<std::int64_t> list) {
    if (list.size() > 2) Foundation::fatalError("A table index is made from at most two integers");
    const auto* values = list.begin();
    if (list.size() == 1) return {0, values[0]};
    if (list.size() == 2) return {values[0], values[1]};
    return {};
  }

  bool operator==(const TableIndex&) const = default;
};

}  // namespace tolvane
