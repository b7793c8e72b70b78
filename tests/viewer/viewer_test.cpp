/*
 * Loads small generated files into a TViewer and checks which control shows them, the natural size
 * reported, and the order of the callbacks. The fixture holds a temporary directory, one viewer
 * and a list to which the callbacks append, so a test writes a file, shows it, waits until loading
 * ends and compares the list. Stills, GIFs and animated cursors go through the same entry point,
 * SetFileName, but end in different controls. The tests at the end need no viewer: they check the
 * cursor parser, the change notices of the viewport and controller, and the rounding that the fit
 * relies on.
 */
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMovie>
#include <string>
#include <vector>

#include "imaging/ani_reader.h"
#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace trawlix {
namespace {

using testing::TempDir;

// events keeps the callbacks in the order they came and is not emptied by a load, so a test that
// loads a second picture clears it first if it wants to see that load alone.
class ViewerTest : public ::testing::Test {
 protected:
  ViewerTest() {
    viewer.resize(250, 229);
    viewer.OnLoad = [this](TViewer&) { events.push_back("load"); };
    viewer.OnMediaTypeChange = [this](TViewer&) { events.push_back("kind"); };
    viewer.OnResize = [this](TViewer&) { events.push_back("resize"); };
  }
  QString Path(const std::string& name) const { return QString::fromStdString(dir.File(name)); }
  // Sets the file name and waits for the picture: a still one is decoded on a worker.
  void Show(TViewer& shown, const std::string& name) const {
    // An empty name becomes a null QString; passed through Path it would name the directory
    // itself. The ASSERT below leaves only Show when the wait runs out, and the calling test goes
    // on.
    shown.SetFileName(name.empty() ? QString() : Path(name));
    ASSERT_TRUE(testing::WaitUntil([&] { return !shown.Loading(); })) << name;
  }
  // The viewer's window is never shown here, so isVisible() would be false for every child.
  // isVisibleTo asks whether the control would appear if the viewer did.
  bool Showing(const QLabel* control) const { return control->isVisibleTo(&viewer); }

  TempDir dir;
  TViewer viewer;
  std::vector<std::string> events;
};

TEST_F(ViewerTest, FitsPicturesToThePanel) {
  // A picture that fits the 250 by 229 panel keeps its size and is not stretched, even when it
  // fills the panel exactly. A larger one is scaled by the tighter side: 1000x500 by 250/1000
  // gives 250x125, and 500x1000 by 229/1000 gives 114.5x229.
  const struct {
    int width;
    int height;
    int viewportWidth;
    int viewportHeight;
    bool stretch;
  } cases[] = {
      {100, 50, 100, 50, false},   {250, 229, 250, 229, false},
      {1000, 500, 250, 125, true}, {500, 1000, 114, 229, true},  // 114.5 rounds to the even 114
      {400, 400, 229, 229, true},                                // a square fits the smaller side
  };
  for (const auto& c : cases) {
    // A new viewer for each row keeps the viewport of the previous picture from influencing the
    // next fit.
    TViewer fresh;
    fresh.resize(250, 229);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".bmp";
    testing::WriteImage(dir.File(name), c.width, c.height, "BMP");
    Show(fresh, name);
    EXPECT_EQ(fresh.MediaKind(), TViewer::kStill) << name;
    EXPECT_EQ(fresh.ImageWidth(), c.width) << name;
    EXPECT_EQ(fresh.ImageHeight(), c.height) << name;
    EXPECT_EQ(fresh.Viewport().Width(), c.viewportWidth) << name;
    EXPECT_EQ(fresh.Viewport().Height(), c.viewportHeight) << name;
    EXPECT_EQ(fresh.Viewport().Stretch(), c.stretch) << name;
    // Only the size follows the picture; the position stays at left 50 and top 0.
    EXPECT_EQ(fresh.PictureImage->geometry(), QRect(50, 0, c.viewportWidth, c.viewportHeight))
        << name;
    EXPECT_EQ(fresh.PictureImage->hasScaledContents(), c.stretch) << name;
  }
}

TEST_F(ViewerTest, ALoadRaisesTheKindThenTheOwnersResizeThenLoad) {
  testing::WriteImage(dir.File("a.jpg"), 60, 40, "JPEG");
  Show(viewer, "a.jpg");
  // Comparing the whole list also catches an event that is raised twice.
  EXPECT_EQ(events, (std::vector<std::string>{"kind", "resize", "load"}));
  EXPECT_TRUE(Showing(viewer.PictureImage));
  EXPECT_FALSE(Showing(viewer.GifAnimator));
  EXPECT_EQ(viewer.FileName(), Path("a.jpg"));
}

TEST_F(ViewerTest, AStillPictureIsDecodedOffTheWindowsThreadAndOnlyTheLatestIsShown) {
  testing::WriteImage(dir.File("big.jpg"), 4000, 3000, "JPEG");
  testing::WriteImage(dir.File("small.png"), 30, 20, "PNG");
  viewer.SetFileName(Path("big.jpg"));
  // SetFileName returns before the picture is there, so Loading() must be true at once, without
  // any event being processed in between.
  EXPECT_TRUE(viewer.Loading());
  EXPECT_EQ(events, std::vector<std::string>{"kind"});  // the rest comes with the picture
  viewer.SetFileName(Path("small.png"));                // chosen before the first was decoded
  ASSERT_TRUE(testing::WaitUntil([&] { return !viewer.Loading(); }));
  // Gives a late result of the large picture the chance to arrive. Without this the test could end
  // before a stale picture replaced the small one.
  testing::PumpEvents(100);
  EXPECT_EQ(viewer.ImageWidth(), 30);
  EXPECT_EQ(viewer.FileName(), Path("small.png"));
  // Each SetFileName raises its own "kind", but the abandoned load adds no "resize" or "load".
  EXPECT_EQ(events, (std::vector<std::string>{"kind", "kind", "resize", "load"}));
}

// Today's formats: WebP and TIFF through Qt's plugins, SVG through Qt SVG, AVIF through
// libavif.
TEST_F(ViewerTest, ShowsTheImageTypesOfTodaysWeb) {
  // Every file has a size of its own, because a failed load keeps the previous natural size; with
  // equal sizes such a failure could pass unnoticed.
  testing::WriteImage(dir.File("a.webp"), 61, 41, "WEBP");
  testing::WriteImage(dir.File("a.tif"), 62, 42, "TIFF");
  testing::WriteImage(dir.File("a.tiff"), 63, 43, "TIFF");
  testing::WriteFile(dir.File("a.svg"),
                     "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='44'>"
                     "<rect width='64' height='44' fill='teal'/></svg>");
  testing::WriteAvif(dir.File("a.avif"), 65, 45);
  const struct {
    const char* name;
    int width;
    int height;
  } cases[] = {{"a.webp", 61, 41},
               {"a.tif", 62, 42},
               {"a.tiff", 63, 43},
               {"a.svg", 64, 44},
               {"a.avif", 65, 45}};
  for (const auto& c : cases) {
    events.clear();
    Show(viewer, c.name);
    EXPECT_EQ(viewer.MediaKind(), TViewer::kStill) << c.name;
    EXPECT_TRUE(Showing(viewer.PictureImage)) << c.name;
    EXPECT_EQ(viewer.ImageWidth(), c.width) << c.name;
    EXPECT_EQ(viewer.ImageHeight(), c.height) << c.name;
  }
}

TEST_F(ViewerTest, RefusesWhatItShouldNotLoad) {
  testing::WriteImage(dir.File("first.bmp"), 30, 20, "BMP");
  // The contents of this file and the next are readable pictures under extensions the viewer does
  // not take, so it is the name that gets them refused.
  testing::WriteImage(dir.File("x.jpe"), 30, 20, "JPEG");
  testing::WriteImage(dir.File("x.heic"), 30, 20, "BMP");
  Show(viewer, "first.bmp");
  events.clear();
  for (const char* name : {"FIRST.BMP", "missing.bmp", "x.jpe", "x.heic"}) {
    Show(viewer, name);
    // A refused name raises nothing, not even "kind", and leaves the current picture and file name
    // alone.
    EXPECT_TRUE(events.empty()) << name;
    EXPECT_EQ(viewer.FileName(), Path("first.bmp")) << name;
    EXPECT_TRUE(Showing(viewer.PictureImage)) << name;
  }
  // Unlike a refused name, an empty one hides the picture, yet the file name and the kind keep
  // their last values.
  Show(viewer, "");
  EXPECT_FALSE(Showing(viewer.PictureImage));
  EXPECT_EQ(viewer.FileName(), Path("first.bmp"));
  EXPECT_EQ(viewer.MediaKind(), TViewer::kStill);
}

TEST_F(ViewerTest, AFileWithoutExtensionIsTakenButShowsNothingNew) {
  testing::WriteImage(dir.File("first.png"), 30, 20, "PNG");
  Show(viewer, "first.png");
  testing::WriteFile(dir.File("noextension"), "data");
  events.clear();
  Show(viewer, "noextension");
  EXPECT_EQ(events, (std::vector<std::string>{"kind", "load"}));
  EXPECT_EQ(viewer.MediaKind(), TViewer::kNothing);
  EXPECT_TRUE(Showing(viewer.PictureImage));  // the previous picture stays
  EXPECT_EQ(viewer.ImageWidth(), 30);
}

TEST_F(ViewerTest, ADamagedPictureLeavesThePanelEmpty) {
  testing::WriteImage(dir.File("good.png"), 30, 20, "PNG");
  Show(viewer, "good.png");
  testing::WriteFile(dir.File("bad.jpg"), "\xFF\xD8 this is not a JPEG");
  events.clear();
  Show(viewer, "bad.jpg");
  // "load" comes even when decoding fails, so it marks the end of a load and not its success.
  // There is no "resize", as there is no new size to fit.
  EXPECT_EQ(events, (std::vector<std::string>{"kind", "load"}));
  EXPECT_FALSE(Showing(viewer.PictureImage));
  EXPECT_EQ(viewer.MediaKind(), TViewer::kStill);
  EXPECT_EQ(viewer.ImageWidth(), 30);  // the previous natural size
}

TEST_F(ViewerTest, GifsAnimate) {
  testing::WriteGif(dir.File("anim.gif"), 40, 30);
  Show(viewer, "anim.gif");
  EXPECT_EQ(viewer.MediaKind(), TViewer::kAnimation);
  EXPECT_EQ(viewer.ImageWidth(), 40);
  EXPECT_EQ(viewer.ImageHeight(), 30);
  EXPECT_TRUE(Showing(viewer.GifAnimator));
  // Fatal, because the next lines dereference the movie.
  ASSERT_NE(viewer.GifAnimator->movie(), nullptr);
  EXPECT_EQ(viewer.GifAnimator->movie()->state(), QMovie::Running);
  EXPECT_EQ(viewer.GifAnimator->movie()->frameCount(), 2);
}

TEST_F(ViewerTest, AnimatedCursorsPlayTheirFramesAtTheFilesRate) {
  testing::WriteImage(dir.File("still.bmp"), 80, 60, "BMP");
  Show(viewer, "still.bmp");
  // A cursor is not fitted to the panel but takes over the place of the picture before it, so the
  // still's geometry is kept for the comparison below.
  const QRect viewportBefore = viewer.PictureImage->geometry();
  testing::WriteAni(dir.File("busy.ani"), {Qt::red, Qt::green, Qt::blue}, 6);
  events.clear();
  Show(viewer, "busy.ani");
  EXPECT_EQ(events, (std::vector<std::string>{"kind", "load"}));  // no fit for a cursor
  EXPECT_EQ(viewer.MediaKind(), TViewer::kAnimation);
  EXPECT_TRUE(Showing(viewer.AniImage));
  EXPECT_FALSE(Showing(viewer.PictureImage));
  EXPECT_EQ(viewer.ImageWidth(), 80);
  EXPECT_EQ(viewer.AniImage->geometry(), viewportBefore);

  const auto cursor = ReadAnimatedCursor(Path("busy.ani"));
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->frames.size(), 3u);
  // The file states its rate in sixtieths of a second: 6 * 1000 / 60 = 100 ms.
  EXPECT_EQ(cursor->FrameIntervalMs(), 100);
  EXPECT_EQ(cursor->frames[1].pixelColor(5, 5), QColor(Qt::green));
  // The frames change while it plays.
  const QImage first = viewer.AniImage->pixmap().toImage();
  // Neighbouring frames differ in colour, so whichever one was captured, the next step changes the
  // image. The limit of 3000 ms leaves room for about thirty steps.
  ASSERT_TRUE(
      testing::WaitUntil([&] { return viewer.AniImage->pixmap().toImage() != first; }, 3000));
}

// The last case passes its length, 20, because the zero bytes inside would otherwise end the
// string early. Its literal is split before "ACON" since A and C are hex digits and would be read
// as part of the \x00 escape.
TEST(ParseAcon, RefusesWhatIsNoAnimatedCursor) {
  EXPECT_FALSE(ParseAcon(""));
  EXPECT_FALSE(ParseAcon("RIFF\x04\x00\x00\x00WAVE"));
  // A chunk that claims more bytes than the file holds.
  EXPECT_FALSE(
      ParseAcon(std::string("RIFF\x20\x00\x00\x00"
                            "ACONanih\xFF\x00\x00\x00",
                            20)));
}

TEST(Viewport, RaisesChangedOnlyForARealChange) {
  TViewport viewport;
  int changes = 0;
  viewport.OnChange = [&] { ++changes; };
  viewport.SetLeft(50);  // already 50
  viewport.SetStretch(false);
  EXPECT_EQ(changes, 0);
  viewport.SetLeft(7);
  viewport.SetWidth(9);
  viewport.SetStretch(true);
  // One notice for each of the three setters that changed a value; the two calls above that
  // repeated the defaults added none.
  EXPECT_EQ(changes, 3);
  TController controller;
  int controllerChanges = 0;
  controller.OnChange = [&] { ++controllerChanges; };
  controller.SetWidth(40);
  controller.SetShow(false);
  // Only the width counts: a new controller is already not shown, so SetShow(false) changes
  // nothing.
  EXPECT_EQ(controllerChanges, 1);
}

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour) {
  // Rounding halves away from zero would turn 114.5 into 115 and -0.5 into -1. The expected
  // viewport width of 114 in the fitting test depends on this rule.
  const struct {
    double value;
    int rounded;
  } cases[] = {{114.5, 114}, {115.5, 116}, {-0.5, 0}, {2.4, 2}, {2.6, 3}, {-75.5, -76}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace trawlix
