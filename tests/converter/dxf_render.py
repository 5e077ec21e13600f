#!/usr/bin/env python3
"""Renders a DXF file's model space with ezdxf's drawing add-on and matplotlib into a PNG
of WIDTH x HEIGHT pixels showing the world rectangle X0 Y0 X1 Y1, on a white ground, lines
two pixels wide and without smoothing, so that each pixel has the colour of what covers it.

Usage: dxf_render.py DXF PNG X0 Y0 X1 Y1 WIDTH HEIGHT
Exits 2 when ezdxf cannot read the file or matplotlib is missing."""

import sys


def main():
    if len(sys.argv) != 9:
        print(__doc__, file=sys.stderr)
        return 2
    dxf, png = sys.argv[1], sys.argv[2]
    x0, y0, x1, y1 = (float(v) for v in sys.argv[3:7])
    width, height = int(sys.argv[7]), int(sys.argv[8])
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import ezdxf
        from ezdxf.addons.drawing import Frontend, RenderContext
        from ezdxf.addons.drawing.config import Configuration
        from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
    except ImportError as e:
        print("missing: %s" % e, file=sys.stderr)
        return 2
    for key in ("lines.antialiased", "patch.antialiased", "text.antialiased"):
        plt.rcParams[key] = False
    try:
        doc = ezdxf.readfile(dxf)
    except Exception as e:  # noqa: BLE001 - any failure to read is the answer
        print("unreadable: %s" % e, file=sys.stderr)
        return 2
    dpi = 100
    fig = plt.figure(figsize=(width / dpi, height / dpi), dpi=dpi)
    ax = fig.add_axes([0, 0, 1, 1])
    ctx = RenderContext(doc)
    msp = doc.modelspace()
    ctx.set_current_layout(msp)
    # White ground: colour 7 draws black, as the kernel draws white on white.
    ctx.current_layout_properties.set_colors("#ffffff")
    backend = MatplotlibBackend(ax, adjust_figure=False)
    config = Configuration.defaults().with_changes(lineweight_scaling=0.0, min_lineweight=2 * 72 / dpi)
    Frontend(ctx, backend, config=config).draw_layout(msp, finalize=False, layout_properties=ctx.current_layout_properties)
    ax.set_axis_off()
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    ax.set_aspect("auto")
    ax.set_position([0, 0, 1, 1])
    fig.savefig(png, dpi=dpi, facecolor="#ffffff")
    plt.close(fig)
    # Plain 8-bit RGB, as the kernel's pictures are.
    from PIL import Image
    Image.open(png).convert("RGB").save(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
