// The placement grid's model (its operations as a table of input and what
// its callbacks hear), the cell index of a grid coordinate, and the
// selection's part of a visible frame.
#include "TolvaneDesktopApp/PortalWindows/GridPlacementViewModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridPlacementView.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridSelection.hpp"

namespace tolvane::testing {
namespace {

using PortalWindows::GridCell;
using PortalWindows::GridPlacementView;
using PortalWindows::GridPlacementViewModel;
using PortalWindows::GridSelection;

// Gives a selection as minRow,minCol,maxRow,maxCol, the form in which the tables below spell their
// expected callbacks. A drag between (2, 4) and (0, 1) reads "0,1,2,4".
std::string text(const GridSelection& selection) {
  return std::to_string(selection.minRow) + "," + std::to_string(selection.minCol) + "," +
         std::to_string(selection.maxRow) + "," + std::to_string(selection.maxCol);
}

// One input of a model: the operation and its cell.
struct Input {
  // The first four kinds read row and col. The other four ignore them, so the tables leave both at
  // 0 there.
  enum Kind { hoverStarted, hoverEnded, startDrag, updateDrag, endDrag, cancel, activate, deactivate } kind;
  std::int64_t row = 0;
  std::int64_t col = 0;
};

// All four callbacks write into the same list, so a test checks their order across callbacks and
// not just what each one heard.
class GridPlacementViewModelTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // A model whose callbacks write what they hear into `heard_`.
  std::shared_ptr<GridPlacementViewModel> makeModel(bool active) {
    // The callbacks hold the plain fixture pointer, so a model made here must not report after its
    // test has ended. The tests keep their models in local variables for that reason.
    GridPlacementViewModel::Callbacks callbacks;
    callbacks.onSelection = [this](GridSelection selection) { heard_.push_back("select " + text(selection)); };
    // An empty optional is the model taking its preview away. It gets an entry of its own, since
    // losing or repeating that call would otherwise go unnoticed.
    callbacks.onHover = [this](std::optional<GridSelection> selection) {
      heard_.push_back(selection ? "hover " + text(*selection) : "hover none");
    };
    callbacks.onCancel = [this] { heard_.push_back("cancel"); };
    callbacks.onOpenSettings = [this] { heard_.push_back("settings"); };
    return std::make_shared<GridPlacementViewModel>(active, "Editor", nullptr, std::move(callbacks));
  }
  static void apply(GridPlacementViewModel& model, const Input& input) {
    switch (input.kind) {
      case Input::hoverStarted:
        model.hoverStarted(input.row, input.col);
        break;
      case Input::hoverEnded:
        model.hoverEnded(input.row, input.col);
        break;
      case Input::startDrag:
        model.startDrag(input.row, input.col);
        break;
      case Input::updateDrag:
        model.updateDrag(input.row, input.col);
        break;
      case Input::endDrag:
        model.endDrag();
        break;
      case Input::cancel:
        model.cancel();
        break;
      case Input::activate:
        model.setIsActiveScreen(true);
        break;
      case Input::deactivate:
        model.setIsActiveScreen(false);
        break;
    }
  }

  // Grows with each callback, so a test that runs several models has to clear it between them.
  std::vector<std::string> heard_;
};

// Each row feeds its inputs to a fresh model and compares the whole list it heard, so a surplus
// callback fails as surely as a missing one. A finished drag takes its preview away before it
// reports the selection.
TEST_F(GridPlacementViewModelTest, InputBecomesPreviewsAndOneSelection) {
  struct Row {
    const char* what;
    bool active;
    std::vector<Input> inputs;
    std::vector<std::string> heard;
  };
  // Drag cells are clamped to indices 0 to 5 on both axes, at the start as well as on updates. A
  // start at (8, -2) becomes (5, 0) and an update to (-3, -1) becomes (0, 0), which together
  // select 0,0,5,0. Hover cells pass through as given, so (7, -1) is previewed unchanged.
  const std::vector<Row> rows{
      {"a drag from (2, 4) to (0, 1)",
       true,
       {{Input::startDrag, 2, 4}, {Input::updateDrag, 2, 4}, {Input::updateDrag, 0, 1}, {Input::endDrag}},
       {"hover 2,4,2,4", "hover 2,4,2,4", "hover 0,1,2,4", "hover none", "select 0,1,2,4"}},
      {"a press alone selects its cell",
       true,
       {{Input::startDrag, 3, 3}, {Input::updateDrag, 3, 3}, {Input::endDrag}},
       {"hover 3,3,3,3", "hover 3,3,3,3", "hover none", "select 3,3,3,3"}},
      {"past the right and bottom edges",
       true,
       {{Input::startDrag, 1, 1}, {Input::updateDrag, 9, 7}, {Input::endDrag}},
       {"hover 1,1,1,1", "hover 1,1,5,5", "hover none", "select 1,1,5,5"}},
      {"above and left of the grid, started outside too",
       true,
       {{Input::startDrag, 8, -2}, {Input::updateDrag, -3, -1}, {Input::endDrag}},
       {"hover 5,0,5,0", "hover 0,0,5,0", "hover none", "select 0,0,5,0"}},
      {"hover is never clamped", true, {{Input::hoverStarted, 7, -1}}, {"hover 7,-1,7,-1"}},
      {"hover ended for another cell changes nothing",
       true,
       {{Input::hoverStarted, 1, 1}, {Input::hoverEnded, 1, 2}, {Input::hoverEnded, 1, 1}},
       {"hover 1,1,1,1", "hover none"}},
      {"hovering during a drag changes nothing",
       true,
       {{Input::startDrag, 0, 0}, {Input::hoverStarted, 3, 3}, {Input::hoverEnded, 0, 0}, {Input::endDrag}},
       {"hover 0,0,0,0", "hover none", "select 0,0,0,0"}},
      {"an end without a drag reports nothing", true, {{Input::endDrag}, {Input::updateDrag, 1, 1}}, {}},
      {"cancel clears the preview first, also when nothing ran", true, {{Input::cancel}}, {"hover none", "cancel"}},
      {"an inactive screen takes no hover and no drag",
       false,
       {{Input::hoverStarted, 1, 1}, {Input::startDrag, 1, 1}, {Input::updateDrag, 2, 2}, {Input::endDrag}},
       {}},
      {"a pending hover ends on a screen that stopped being active",
       true,
       {{Input::hoverStarted, 4, 4}, {Input::deactivate}, {Input::hoverStarted, 2, 2}, {Input::hoverEnded, 4, 4}},
       {"hover 4,4,4,4", "hover none"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    heard_.clear();
    // A new model for each row keeps a pending hover or an unfinished drag of one row out of the
    // next.
    auto model = makeModel(row.active);
    for (const auto& input : row.inputs) apply(*model, input);
    EXPECT_EQ(heard_, row.heard);
  }
}

// Follows one model through hover, drag, end and cancel. The hovered cell and the drag ends are
// kept apart, and the highlight is worked out from both.
TEST_F(GridPlacementViewModelTest, TheHighlightIsTheDragWhileItRunsElseTheHoveredCell) {
  auto model = makeModel(true);
  EXPECT_EQ(model->highlightedSelection(), std::nullopt);
  model->hoverStarted(2, 3);
  EXPECT_EQ(model->highlightedSelection(), (GridSelection{2, 3, 2, 3}));
  model->startDrag(4, 1);
  model->updateDrag(5, 0);
  // Starting a drag leaves the hovered cell in place. It just no longer decides the highlight.
  EXPECT_EQ(model->hoveredCell(), (GridCell{2, 3}));
  // The corners are sorted on each axis by itself: from (4, 1) to (5, 0) the rows run 4 to 5 and
  // the columns 0 to 1, so neither end of the drag is the minimum corner.
  EXPECT_EQ(model->highlightedSelection(), (GridSelection{4, 0, 5, 1}));
  model->endDrag();
  // The ends stay after the drag, but only the hover would shade now.
  EXPECT_EQ(model->dragSelection(), (GridSelection{4, 0, 5, 1}));
  // Ending the drag forgets the cell hovered before it, so the old highlight at (2, 3) does not
  // come back until a new hover starts.
  EXPECT_EQ(model->hoveredCell(), std::nullopt);
  EXPECT_EQ(model->highlightedSelection(), std::nullopt);
  // Unlike an ended drag, a cancel also drops the drag ends.
  model->cancel();
  EXPECT_EQ(model->dragSelection(), std::nullopt);
}

TEST_F(GridPlacementViewModelTest, ObservedPropertiesTellTheirChanges) {
  auto model = makeModel(true);
  int changes = 0;
  // A registration reports one change and is then spent, so track has to run again before the next
  // change can be counted. It reads both the flag and the highlight, so a change to what either
  // depends on counts.
  auto track = [&] {
    Observation::withObservationTracking(
        [&] {
          (void)model->isActiveScreen();
          (void)model->highlightedSelection();
        },
        [&] { ++changes; });
  };
  track();
  model->setIsActiveScreen(true);
  EXPECT_EQ(changes, 0) << "the same flag again tells nothing";
  model->hoverStarted(1, 1);
  EXPECT_EQ(changes, 1);
  track();
  model->hoverStarted(1, 1);
  EXPECT_EQ(changes, 2) << "a cell tells every assignment";
}

// The index is the coordinate divided by 61 with its fraction dropped: 365.9 / 61 is just under 6
// and gives 5, and -500 / 61 is about -8.2 and gives -8. Truncation makes -60.9 fall into cell 0,
// not -1. 366 gives 6, one past the last cell, so the index itself is not clamped to the grid. The
// huge value stops at 1'000'000, as C++ leaves converting a double outside the integer's range
// undefined.
TEST_F(GridPlacementViewModelTest, ACoordinateTruncatesTowardZeroOverTheCellPitch) {
  // Cells 55 wide with the spacing of 6: a pitch of 61.
  struct Row {
    double coordinate;
    std::int64_t index;
  };
  const Row rows[] = {{0, 0},     {60.9, 0}, {61, 1},    {365.9, 5},        {366, 6},
                      {-60.9, 0}, {-61, -1}, {-500, -8}, {1e300, 1'000'000}};
  for (const auto& row : rows) {
    EXPECT_EQ(GridPlacementView::cellIndex(row.coordinate, 55), row.index) << row.coordinate;
  }
  // Values that are not finite give cell 0. Infinity does not end at the cap that 1e300 meets.
  EXPECT_EQ(GridPlacementView::cellIndex(std::numeric_limits<double>::quiet_NaN(), 55), 0);
  EXPECT_EQ(GridPlacementView::cellIndex(std::numeric_limits<double>::infinity(), 55), 0);
}

// A sixth of this frame is 240 by about 145.83 points. Columns 2 to 3 start at 2 × 240 = 480 and
// are two sixths, 480, wide; row 1 starts one sixth above the frame's own origin of 25.
TEST(GridSelectionFrameTest, ASelectionCoversSixthsOfTheVisibleFrameUnrounded) {
  const Foundation::CGRect visible{{0, 25}, {1440, 875}};
  auto full = PortalWindows::gridSelectionFrame({0, 0, 5, 5}, visible);
  EXPECT_EQ(full, visible);
  auto part = PortalWindows::gridSelectionFrame({1, 2, 1, 3}, visible);
  EXPECT_DOUBLE_EQ(part.origin.x, 480);
  EXPECT_DOUBLE_EQ(part.origin.y, 25 + 875.0 / 6);
  EXPECT_DOUBLE_EQ(part.size.width, 480);
  EXPECT_DOUBLE_EQ(part.size.height, 875.0 / 6);
  // Guards against rounding creeping in: 145.83 would become 146 and neighbouring selections would
  // no longer meet exactly.
  EXPECT_NE(part.size.height, std::round(part.size.height));
}

}  // namespace
}  // namespace tolvane::testing
