/*
 * Checks the sizes and places that layout gives to elements. The layout tests build a small tree,
 * show it in a window and compare each element's Bounds, measured from the window's corner, with
 * values worked out by hand. Show runs the first layout; later property changes count only after
 * UpdateLayout, so the tests call it before they look again. Two tests listen to SizeChanged, one
 * to count the raises and one to change sizes from inside the handler. The last needs no window
 * and checks that bad sizes and tree mistakes are refused.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/Image.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Viewbox.h"
#include "platform/wpf/Window.h"
#include "tests/wpf/WpfTestElements.h"

namespace {

using namespace wpf_test;
using platform::runtime::New;
using platform::runtime::Ref;
using platform::wpf::Canvas;
using platform::wpf::FrameworkElement;
using platform::wpf::Image;
using platform::wpf::RenderBounds;
using platform::wpf::SizeChangedEventArgs;
using platform::wpf::SizeChangedEventHandler;
using platform::wpf::Viewbox;
using platform::wpf::Window;

// Compares with EXPECT_DOUBLE_EQ, which allows a few units in the last place, because scaled
// bounds can carry rounding.
void ExpectBounds(const FrameworkElement& e, RenderBounds expected) {
  EXPECT_DOUBLE_EQ(e.Bounds().X, expected.X);
  EXPECT_DOUBLE_EQ(e.Bounds().Y, expected.Y);
  EXPECT_DOUBLE_EQ(e.Bounds().Width, expected.Width);
  EXPECT_DOUBLE_EQ(e.Bounds().Height, expected.Height);
}

Ref<Canvas> SizedCanvas(double width, double height) {
  Ref<Canvas> c = New<Canvas>();
  c->SetWidth(width);
  c->SetHeight(height);
  return c;
}

// Holds the window of a test so that it is closed afterwards, even when an ASSERT ends the test
// early.
class LayoutTest : public ::testing::Test {
 protected:
  // Lays the content out before it returns, so callers can check bounds at once. Call it once in a
  // test, since TearDown closes only the window stored last.
  Ref<Window> ShowWindow(Ref<FrameworkElement> content, double width, double height) {
    window_ = New<Window>();
    window_->SetWidth(width);
    window_->SetHeight(height);
    window_->SetContent(std::move(content));
    window_->Show();
    return window_;
  }
  void TearDown() override {
    // Stays null in a test that shows no window.
    if (window_)
      window_->Close();
  }
  Ref<Window> window_;
};

TEST_F(LayoutTest, CanvasPlacesChildrenAtTheirPositionAtTheirOwnSize) {
  Ref<Canvas> canvas = New<Canvas>();
  Ref<Canvas> unplaced = SizedCanvas(100, 50);
  Ref<Canvas> placed = SizedCanvas(10, 20);
  // The position is set through static functions of Canvas that take the child, and it may be set
  // before the child has joined a canvas.
  Canvas::SetLeft(placed.get(), 30);
  Canvas::SetTop(placed.get(), 40);
  Ref<Image> image = New<Image>();  // natural size: its source's
  image->SetSource(New<FixedSource>(64, 48));
  Canvas::SetLeft(image.get(), 5);
  Ref<Canvas> empty = New<Canvas>();  // a canvas asks for no room
  Ref<Canvas> halfSized = New<Canvas>();
  halfSized->SetWidth(70);  // height left to layout: the natural 0
  // The list needs one element type, so each Ref is converted to the common base.
  for (const Ref<FrameworkElement>& child :
       {Ref<FrameworkElement>(unplaced), Ref<FrameworkElement>(placed),
        Ref<FrameworkElement>(image), Ref<FrameworkElement>(empty),
        Ref<FrameworkElement>(halfSized)})
    canvas->Children().Add(child);
  ShowWindow(canvas, 800, 600);

  // A position that was never set reads as 0, which is also why the image below has Y 0.
  EXPECT_EQ(Canvas::GetLeft(unplaced.get()), 0);
  ExpectBounds(*unplaced, {0, 0, 100, 50});
  EXPECT_EQ(unplaced->ActualWidth(), 100);
  EXPECT_EQ(unplaced->ActualHeight(), 50);
  ExpectBounds(*placed, {30, 40, 10, 20});
  ExpectBounds(*image, {5, 0, 64, 48});
  EXPECT_EQ(image->ActualWidth(), 64);
  ExpectBounds(*empty, {0, 0, 0, 0});
  ExpectBounds(*halfSized, {0, 0, 70, 0});

  // Moving and resizing a child takes effect at the next layout pass.
  Canvas::SetLeft(placed.get(), 200);
  placed->SetWidth(15);
  // No width or height is set on the image, so the new source alone must change its size from 64
  // by 48 to 32 by 16.
  image->SetSource(New<FixedSource>(32, 16));
  window_->UpdateLayout();
  ExpectBounds(*placed, {200, 40, 15, 20});
  ExpectBounds(*image, {5, 0, 32, 16});
}

struct ViewboxCase {
  const char* name;
  double boxWidth, boxHeight;
  double childWidth, childHeight;
  // Includes the box's own offset of 10 and 20 in the host canvas.
  RenderBounds expectedChild;  // in window units
};

// GoogleTest finds this by argument lookup and prints the case's name; without it, a failure would
// show the raw bytes of the struct.
void PrintTo(const ViewboxCase& c, std::ostream* os) {
  *os << c.name;
}

class ViewboxScalingTest : public LayoutTest, public ::testing::WithParamInterface<ViewboxCase> {};

// The scale is the smaller of box width / child width and box height / child height, and the room
// left over is split evenly. For "Wide" that is min(400 / 200, 300 / 100) = 2, so the child shows
// as 400 by 200 with (300 - 200) / 2 = 50 above it.
TEST_P(ViewboxScalingTest, ScalesChildUniformlyAndCentresIt) {
  const ViewboxCase& c = GetParam();
  Ref<Canvas> host = New<Canvas>();
  Ref<Viewbox> box = New<Viewbox>();
  box->SetWidth(c.boxWidth);
  box->SetHeight(c.boxHeight);
  Canvas::SetLeft(box.get(), 10);
  Canvas::SetTop(box.get(), 20);
  Ref<Canvas> child = SizedCanvas(c.childWidth, c.childHeight);
  Ref<Canvas> grandchild = SizedCanvas(1, 1);
  Canvas::SetLeft(grandchild.get(), 2);
  Canvas::SetTop(grandchild.get(), 3);
  child->Children().Add(grandchild);
  box->SetChild(child);
  host->Children().Add(box);
  ShowWindow(host, 1000, 1000);

  ExpectBounds(*box, {10, 20, c.boxWidth, c.boxHeight});
  // The child keeps its own size; only its rendering is scaled.
  EXPECT_EQ(child->ActualWidth(), c.childWidth);
  EXPECT_EQ(child->ActualHeight(), c.childHeight);
  ExpectBounds(*child, c.expectedChild);
  // Everything inside is scaled by the same factor.
  const double scale = c.childWidth > 0 ? c.expectedChild.Width / c.childWidth : 1;
  // In "Wide" the grandchild at 2, 3 lands at 10 + 2 * 2 = 14 and 70 + 3 * 2 = 76, and is 2 by 2.
  // In "Empty" the scale is 1, which avoids a division by zero, and it lands at 212, 173.
  ExpectBounds(*grandchild,
               {c.expectedChild.X + 2 * scale, c.expectedChild.Y + 3 * scale, scale, scale});
}

// Expected positions are written as box offset plus margin. "Tall" has scale min(4, 1) = 1 and a
// margin of (400 - 100) / 2 = 150; "Shrink" has 0.25 both ways and no margin. The names become
// part of the test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ViewboxScalingTest,
                         ::testing::Values(
                             // Wider than the box's aspect: width limits, centred vertically.
                             ViewboxCase{.name = "Wide",
                                         .boxWidth = 400,
                                         .boxHeight = 300,
                                         .childWidth = 200,
                                         .childHeight = 100,
                                         .expectedChild = {10, 20 + 50, 400, 200}},
                             // Taller: height limits, centred horizontally.
                             ViewboxCase{.name = "Tall",
                                         .boxWidth = 400,
                                         .boxHeight = 300,
                                         .childWidth = 100,
                                         .childHeight = 300,
                                         .expectedChild = {10 + 150, 20, 100, 300}},
                             // Larger than the box: scaled down.
                             ViewboxCase{.name = "Shrink",
                                         .boxWidth = 400,
                                         .boxHeight = 300,
                                         .childWidth = 1600,
                                         .childHeight = 1200,
                                         .expectedChild = {10, 20, 400, 300}},
                             // A child with no size is shown unscaled at the centre.
                             ViewboxCase{.name = "Empty",
                                         .boxWidth = 400,
                                         .boxHeight = 300,
                                         .childWidth = 0,
                                         .childHeight = 0,
                                         .expectedChild = {10 + 200, 20 + 150, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no size of its own the box has nothing to scale to, so the child is shown at scale 1.
TEST_F(LayoutTest, ViewboxWithoutSizeTakesItsChildsSizeInACanvas) {
  Ref<Canvas> host = New<Canvas>();
  Ref<Viewbox> box = New<Viewbox>();
  box->SetChild(SizedCanvas(40, 30));
  host->Children().Add(box);
  ShowWindow(host, 800, 600);
  ExpectBounds(*box, {0, 0, 40, 30});
  ExpectBounds(*box->Child(), {0, 0, 40, 30});
}

TEST_F(LayoutTest, WindowContentFillsClientAreaUnlessItFixesItsSize) {
  Ref<Canvas> content = New<Canvas>();
  ShowWindow(content, 640, 480);
  EXPECT_EQ(window_->ActualWidth(), 640);
  ExpectBounds(*content, {0, 0, 640, 480});

  window_->SetWidth(1024);
  window_->UpdateLayout();
  ExpectBounds(*content, {0, 0, 1024, 480});

  // Only the height is fixed, so the width still follows the window. The content stays at the top,
  // with Y 0, and is not centred in the 480 units available.
  content->SetHeight(100);
  window_->UpdateLayout();
  ExpectBounds(*content, {0, 0, 1024, 100});
}

class SizeRecorder {
 public:
  void OnSizeChanged(platform::runtime::Object*, const SizeChangedEventArgs& e) {
    // Stores a copy, since the event passes its arguments by reference.
    calls.push_back(e);
  }
  std::vector<SizeChangedEventArgs> calls;
};

TEST_F(LayoutTest, SizeChangedOnlyWhenTheActualSizeChanges) {
  Ref<Canvas> content = New<Canvas>();
  SizeRecorder recorder;
  // Added before the window is shown, so that the first layout's change from 0 by 0 is recorded
  // too.
  content->SizeChanged.Add(SizeChangedEventHandler::Bind<&SizeRecorder::OnSizeChanged>(&recorder));
  ShowWindow(content, 640, 480);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].PreviousSize, (platform::wpf::Size{0, 0}));
  EXPECT_EQ(recorder.calls[0].NewSize, (platform::wpf::Size{640, 480}));

  // Neither a pass with nothing changed nor setting a height to the value it has may raise the
  // event again.
  window_->UpdateLayout();
  window_->SetHeight(480);  // the same value
  window_->UpdateLayout();
  EXPECT_EQ(recorder.calls.size(), 1u);

  window_->SetHeight(500);
  window_->UpdateLayout();
  ASSERT_EQ(recorder.calls.size(), 2u);
  // The previous size is the one from the last raise, so the passes in between left no trace.
  EXPECT_EQ(recorder.calls[1].PreviousSize, (platform::wpf::Size{640, 480}));
  EXPECT_EQ(recorder.calls[1].NewSize, (platform::wpf::Size{640, 500}));
}

// A parent's SizeChanged handler that sizes its child (as a host sizes its presenter) is
// followed, in the same UpdateLayout, by a pass that lays the child out at the new size.
class FollowParentSize {
 public:
  explicit FollowParentSize(FrameworkElement& child) : child_(child) {}
  void OnSizeChanged(platform::runtime::Object*, const SizeChangedEventArgs& e) {
    child_.SetWidth(e.NewSize.Width / 2);
    child_.SetHeight(e.NewSize.Height / 2);
  }

 private:
  FrameworkElement& child_;
};

TEST_F(LayoutTest, SizeChangedHandlersThatChangeSizesGetAnotherPass) {
  Ref<Canvas> host = New<Canvas>();
  Ref<Canvas> child = New<Canvas>();
  host->Children().Add(child);
  FollowParentSize follow(*child);
  host->SizeChanged.Add(SizeChangedEventHandler::Bind<&FollowParentSize::OnSizeChanged>(&follow));
  ShowWindow(host, 640, 480);
  // The child has no size until the handler runs during the first layout and gives it 640 / 2 by
  // 480 / 2.
  ExpectBounds(*child, {0, 0, 320, 240});

  window_->SetWidth(800);
  window_->UpdateLayout();
  // Only the width changed, so the handler computes 800 / 2 = 400 and sets the height to 240
  // again.
  ExpectBounds(*child, {0, 0, 400, 240});
  // The handler's changes ask for layout anew while a pass is under way; UpdateLayout returns only
  // after that has been dealt with too.
  EXPECT_TRUE(window_->IsLayoutValid());
}

TEST_F(LayoutTest, InvalidSizesAndTreeMistakesAreRefused) {
  Ref<Canvas> canvas = New<Canvas>();
  EXPECT_THROW(canvas->SetWidth(-1), platform::runtime::ArgumentException);
  EXPECT_THROW(canvas->SetHeight(std::numeric_limits<double>::infinity()),
               platform::runtime::ArgumentException);
  // NaN is the one special value accepted here, while infinity is refused: it stands for a size
  // that is not set.
  canvas->SetWidth(std::numeric_limits<double>::quiet_NaN());  // back to "sized by layout"

  Ref<Canvas> child = New<Canvas>();
  canvas->Children().Add(child);
  Ref<Canvas> other = New<Canvas>();
  // An element has one parent at a time and must be removed from it before it can join another.
  EXPECT_THROW(other->Children().Add(child), platform::runtime::InvalidOperationException);
  // This would make a cycle, since canvas is already the parent of child.
  EXPECT_THROW(child->Children().Add(canvas), platform::runtime::InvalidOperationException);
  // A window can only be the root of a tree.
  EXPECT_THROW(other->Children().Add(New<Window>()), platform::runtime::InvalidOperationException);
  // A refused Add leaves both sides as they were: nothing was inserted in other, and child still
  // belongs to canvas.
  EXPECT_EQ(other->Children().Count(), 0u);
  EXPECT_EQ(child->Parent(), canvas.get());

  EXPECT_TRUE(canvas->Children().Remove(child.get()));
  // Removing an element that is not there is reported by the result and does not throw.
  EXPECT_FALSE(canvas->Children().Remove(child.get()));
  EXPECT_EQ(child->Parent(), nullptr);
  other->Children().Add(child);  // free to join again
  EXPECT_EQ(child->Parent(), other.get());
}

}  // namespace
