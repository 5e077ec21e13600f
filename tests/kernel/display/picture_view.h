#pragma once

// A view of the drawing area 200 x 150 units, drawn with the kernel's own fonts and exported as
// a picture 450 pixels high under the build folder, then read back: drawing point (x, y) is at
// pixel (3x, 450 - 3y). For the tests that check where each entity's colour shows.

#include <gtest/gtest.h>

#include <string>

#include "common/image_readers.h"
#include "common/test_output.h"
#include "kernel/display/view_fixture.h"
#include "kernel/text/system_resource.h"

class Picture_View : public ::testing::Test {
protected:
    static constexpr COLORREF k_white = RGB(255, 255, 255);

    void SetUp() override
    {
        g_system_resource.free();
        ASSERT_TRUE(g_system_resource.init_dir());
    }

    // Exports the view as `name` under the build folder, on white, and reads it back.
    void export_picture(const std::string& name)
    {
        Qe_Rect area(Qe_Pt(0, 150, 0), Qe_Pt(200, 0, 0));
        std::string png = test_output_path(name);
        ASSERT_TRUE(v.r->export_image(png.data(), area, 0, 450, 0, k_white, 96));
        ASSERT_TRUE(read_png(png, img));
        ASSERT_EQ(img.height, 450);
    }

    struct Ink {
        int inside = 0, outside = 0;
    };
    // The picture's pixels of the colour inside r, a unit's margin around it included, and
    // outside it.
    Ink ink(COLORREF colour, const Qe_Rect& r) const
    {
        Ink n;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                if (img.at(x, y) != colour) continue;
                const double wx = x / 3.0, wy = (450 - y) / 3.0;
                const bool in = wx > r.lt().x() - 1 && wx < r.rb().x() + 1 && wy > r.rb().y() - 1 && wy < r.lt().y() + 1;
                (in ? n.inside : n.outside) += 1;
            }
        return n;
    }

    Y_Dir dir{true};
    View v;
    Rgb_Image img;
};
