// Which pictures on a page are taken for a seal's stamp: red rings of lines
// and characters at a stamp's size are, QR codes, logos, photos and red areas
// are not; and which pages of the sample documents show one.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Images.h"
#include "OfdPackage.h"
#include "OfdRender.h"
#include "SealPictures.h"
#include "SealReader.h"
#include "TestData.h"
#include "ZipBuilder.h"

namespace {

using Draw = std::function<void(cairo_t*, double size)>;

// A `size` pixels square PNG drawn by `draw` on a transparent (or white) ground.
std::string Picture(int size, const Draw& draw, bool white = false) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    if (white) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    draw(cr, size);
    cairo_destroy(cr);
    std::string png;
    // With its transparency, as seal pictures are made.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

// A company seal: a ring, a star and an arc of "characters" (short strokes).
Draw Stamp(double r, double g, double b) {
    return [=](cairo_t* cr, double size) {
        cairo_set_source_rgb(cr, r, g, b);
        cairo_set_line_width(cr, size * 0.04);
        cairo_arc(cr, size / 2, size / 2, size * 0.46, 0, 2 * M_PI);
        cairo_stroke(cr);
        for (int i = 0; i < 5; ++i) {
            const double a = -M_PI / 2 + i * 4 * M_PI / 5;
            cairo_line_to(cr, size / 2 + size * 0.12 * std::cos(a),
                          size / 2 + size * 0.12 * std::sin(a));
        }
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, size * 0.02);
        for (int i = 0; i < 12; ++i) {
            const double a = M_PI * (0.85 + i * 0.11);
            cairo_move_to(cr, size / 2 + size * 0.3 * std::cos(a),
                          size / 2 + size * 0.3 * std::sin(a));
            cairo_line_to(cr, size / 2 + size * 0.38 * std::cos(a),
                          size / 2 + size * 0.38 * std::sin(a));
        }
        cairo_stroke(cr);
    };
}

bool LooksLikeSeal(const std::string& bytes, double widthMm, double heightMm) {
    ofd::ImageResource image("picture", bytes);
    const auto pixels = image.Decoded();
    return pixels && ofd::LooksLikeSealPicture(*pixels, widthMm, heightMm);
}

std::string Entry(const std::string& sample, const std::string& name) {
    return std::string(*ofd::Package::Open(testdata::Read(sample))->Read(name));
}

TEST(SealPicture, OnlyARedStampAtAStampsSizeIsOne) {
    const std::string red = Picture(300, Stamp(0.9, 0.1, 0.1));
    const std::string onWhite = Picture(300, Stamp(0.85, 0.05, 0.1), true);
    const auto sealed =
        ofd::ReadSealStamps(*ofd::Package::Open(testdata::Read("seal-v1-2pages.ofd")));
    ASSERT_FALSE(sealed.empty());
    struct Case {
        const char* name;
        std::string bytes;
        double w, h;  // millimetres on the page
        bool seal;
    } cases[] = {
        {"red seal, 40 mm", red, 40, 40, true},
        {"red seal on white (a JPEG's look), 42 mm", onWhite, 42, 42, true},
        {"a real seal's picture, 33 mm", *sealed.front().data, 33, 33, true},
        {"the invoice's supervision stamp, an oval",
         Entry("invoice.ofd", "Doc_0/Res/image_6948.png"), 30, 20, true},
        {"red seal drawn 5 mm small", red, 5, 5, false},
        {"red seal drawn a page large", red, 150, 150, false},
        {"red seal stretched to a strip", red, 80, 20, false},
        {"black ring", Picture(300, Stamp(0, 0, 0)), 40, 40, false},
        {"blue ring", Picture(300, Stamp(0.1, 0.2, 0.9)), 40, 40, false},
        {"red disc: an area, not lines",
         Picture(300,
                 [](cairo_t* cr, double s) {
                     cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
                     cairo_arc(cr, s / 2, s / 2, s * 0.46, 0, 2 * M_PI);
                     cairo_fill(cr);
                 }),
         40, 40, false},
        {"small red mark on a white picture",
         Picture(
             300,
             [](cairo_t* cr, double s) {
                 cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
                 cairo_arc(cr, s * 0.1, s * 0.1, s * 0.08, 0, 2 * M_PI);
                 cairo_fill(cr);
             },
             true),
         40, 40, false},
        {"the invoice's QR code", Entry("invoice.ofd", "Doc_0/Res/image_6920.png"), 20, 20, false},
        {"a photo-like screenshot", Entry("fonts-images-3pages.ofd", "Doc_0/Res/image_4934.jpg"),
         40, 55, false},
        {"a diagram", Entry("fonts-images-3pages.ofd", "Doc_0/Res/image_3244.png"), 40, 40, false},
    };
    for (const Case& c : cases) EXPECT_EQ(LooksLikeSeal(c.bytes, c.w, c.h), c.seal) << c.name;
}

// The first pages a seal-like picture shows on, as drawn: content, templates
// and annotations (the sample invoice's supervision stamp is a watermark).
TEST(SealPicture, PagesShowingOneAreFound) {
    const std::string ring = Picture(300, Stamp(0.9, 0.1, 0.1));
    const std::string res =
        "<ofd:MultiMedias><ofd:MultiMedia ID=\"9\" Type=\"Image\"><ofd:MediaFile>ring.png"
        "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>";
    const auto drawn = [&](const char* ctm) {
        return ofdtest::MakeOfd(
            std::string("<ofd:ImageObject ID=\"3\" Boundary=\"0 0 100 50\" CTM=\"") + ctm +
                "\" ResourceID=\"9\"/>",
            res, {{"Doc_0/Res/ring.png", ring}});
    };
    struct Case {
        const char* name;
        std::string bytes;
        int page;
    } cases[] = {
        {"invoice.ofd, its supervision stamp", testdata::Read("invoice.ofd"), 1},
        {"hello.ofd, text only", testdata::Read("hello.ofd"), 0},
        {"fonts-images-3pages.ofd, screenshots", testdata::Read("fonts-images-3pages.ofd"), 0},
        {"a red stamp in the content", drawn("40 0 0 40 10 5"), 1},
        {"the same stamp drawn as a dot", drawn("4 0 0 4 10 5"), 0},
    };
    for (const Case& c : cases) {
        auto doc = ofd::Document::Open(c.bytes);
        EXPECT_EQ(doc->SealPicturePage(3), c.page) << c.name;
    }
}

}  // namespace
