#!/usr/bin/env python3
"""Renders DXF files' model spaces with ezdxf's drawing add-on and matplotlib into PNGs, each
of WIDTH x HEIGHT pixels showing the world rectangle X0 Y0 X1 Y1, on a white ground, lines two
pixels wide and without smoothing, so that each pixel has the colour of what covers it.

Usage: dxf_render.py JOBS
JOBS holds one file a line: DXF PNG X0 Y0 X1 Y1 WIDTH HEIGHT (paths without blanks). One
process draws them all; a file ezdxf cannot read, or whose drawing stops on an error, leaves
its PNG unmade and its reason on stderr; every file drawn has its audit's counts there
("audit: DXF: errors=E fixes=F", then one line per finding). Exits 2 when matplotlib or ezdxf is missing."""

import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import ezdxf
        from ezdxf.addons.drawing import Frontend, RenderContext
        from ezdxf.addons.drawing.config import Configuration
        from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
        from PIL import Image
    except ImportError as e:
        print("missing: %s" % e, file=sys.stderr)
        return 2
    for key in ("lines.antialiased", "patch.antialiased", "text.antialiased"):
        plt.rcParams[key] = False
    dpi = 100
    config = Configuration.defaults().with_changes(lineweight_scaling=0.0, min_lineweight=2 * 72 / dpi)
    with open(sys.argv[1]) as jobs:
        for line in jobs:
            words = line.split()
            if len(words) != 8:
                continue
            dxf, png = words[0], words[1]
            x0, y0, x1, y1 = (float(v) for v in words[2:6])
            width, height = int(words[6]), int(words[7])
            try:
                doc = ezdxf.readfile(dxf)
            except Exception as e:  # noqa: BLE001 - any failure to read is the answer
                print("unreadable: %s: %s" % (dxf, e), file=sys.stderr)
                continue
            fig = plt.figure(figsize=(width / dpi, height / dpi), dpi=dpi)
            ax = fig.add_axes([0, 0, 1, 1])
            ctx = RenderContext(doc)
            msp = doc.modelspace()
            ctx.set_current_layout(msp)
            # White ground: colour 7 draws black, as the kernel draws white on white.
            ctx.current_layout_properties.set_colors("#ffffff")
            backend = MatplotlibBackend(ax, adjust_figure=False)
            try:
                Frontend(ctx, backend, config=config).draw_layout(
                    msp, finalize=False, layout_properties=ctx.current_layout_properties)
            except Exception as e:  # noqa: BLE001 - a file that stops the drawing is the answer
                print("undrawable: %s: %s: %s" % (dxf, type(e).__name__, e), file=sys.stderr)
                plt.close(fig)
                continue
            # After the drawing, which its fixes would change: what ezdxf's audit finds.
            auditor = doc.audit()
            print("audit: %s: errors=%d fixes=%d" % (dxf, len(auditor.errors), len(auditor.fixes)), file=sys.stderr)
            for err in auditor.errors + auditor.fixes:
                print("audit: %s: %s" % (dxf, err.message), file=sys.stderr)
            ax.set_axis_off()
            ax.set_xlim(x0, x1)
            ax.set_ylim(y0, y1)
            ax.set_aspect("auto")
            ax.set_position([0, 0, 1, 1])
            fig.savefig(png, dpi=dpi, facecolor="#ffffff")
            plt.close(fig)
            # Plain 8-bit RGB, as the kernel's pictures are.
            Image.open(png).convert("RGB").save(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
