// The grid's dialogs: find ("查找表格"), filter ("表格过滤") and the column set-up ("自定义表格列").
#pragma once

#include <vector>

#include "ui/grid/StringGrid.h"

class QWidget;

namespace quor::ui {

void ShowGridFindDialog(QWidget* parent, grid::TStringExGrid& grid);
// Edits the conditions; "确定" applies them to the grid (or restores every row when none has a
// value) and leaves them in conditions.
void ShowGridFilterDialog(QWidget* parent, grid::TStringExGrid& grid, std::vector<grid::TFilterCondition>& conditions);
void ShowColumnSetupDialog(QWidget* parent, grid::TStringExGrid& grid);

}  // namespace quor::ui
