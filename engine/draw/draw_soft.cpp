// Software drawing front-ends.
#include "draw/draw_soft.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "draw/draw_coords.h"
#include "draw/draw_settings.h"
#include "draw/soft_palette_target.h"
#include "graphics/graphics_services.h"
#include "graphics/memimg_depth.h"
#include "graphics/screen.h"
#include "softblit/kernel_common.h"
#include "softblit/softblit.h"

MEMIMG* g_SoftBlendImage = nullptr;

namespace {

MEMIMG* Surface() { return g_ScreenImages.drawSurface; }

// The blend image as the graph's draw reads it: the kernels read it over the source's rectangle.
MEMIMG* BlendImageFor(const GraphRecord* graph) {
    return RefreshSoftBlendImage(graph->view.width, graph->view.height);
}

// The rectangle a draw's pixels lie in: from (left, top) to (right, bottom) widened by a pixel
// each way, held in the int range (a bound that is not a number gives way entirely).
V_RECT Reach(double left, double top, double right, double bottom) {
    auto low = [](double v) { return static_cast<int32_t>(v >= -1e9 ? std::floor(v) - 1 : -1e9); };
    auto high = [](double v) { return static_cast<int32_t>(v <= 1e9 ? std::ceil(v) + 1 : 1e9); };
    return {low(left), low(top), std::max(high(right), low(left)),
            std::max(high(bottom), low(top))};
}
// The same around points.
V_RECT ReachOf(std::initializer_list<std::pair<double, double>> points) {
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (auto [x, y] : points)
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    return Reach(l, t, r, b);
}

// The textured kernels address sources under kMaxKernelSource pixels a side: a larger graph is
// drawn in pieces of its columns and rows, each the quadrilateral between the points its corners
// take on the whole one (top-left, top-right, bottom-left, bottom-right).
bool TooLargeForKernels(const GraphRecord* graph) {
    return graph->view.width >= softblit::kMaxKernelSource ||
           graph->view.height >= softblit::kMaxKernelSource;
}
void DrawInPieces(const GraphRecord* graph, const double (&at)[4][2], int trans) {
    const int w = graph->view.width, h = graph->view.height;
    constexpr int kPiece = softblit::kMaxKernelSource / 2;
    auto point = [&](int column, int row) {
        const double u = double(column) / w, v = double(row) / h;
        double p[2];
        for (int k = 0; k < 2; ++k)
            p[k] = (at[0][k] * (1 - u) + at[1][k] * u) * (1 - v) +
                   (at[2][k] * (1 - u) + at[3][k] * u) * v;
        return std::pair<int, int>{TruncateCoord(std::floor(p[0] + 0.5)),
                                   TruncateCoord(std::floor(p[1] + 0.5))};
    };
    MEMIMG* blend = BlendImageFor(graph);
    const V_RECT reach = ReachOf({{at[0][0], at[0][1]}, {at[1][0], at[1][1]},
                                  {at[2][0], at[2][1]}, {at[3][0], at[3][1]}});
    DrawOnTarget(Surface(), [&](MEMIMG* to) {
        for (int top = 0; top < h; top += kPiece)
            for (int left = 0; left < w; left += kPiece) {
                const int pw = std::min(kPiece, w - left), ph = std::min(kPiece, h - top);
                const auto [ax, ay] = point(left, top);
                const auto [bx, by] = point(left + pw, top);
                const auto [cx, cy] = point(left, top + ph);
                const auto [dx, dy] = point(left + pw, top + ph);
                TriangleVertex corners[4] = {
                    {ax, ay, 0, 0}, {bx, by, pw, 0}, {cx, cy, 0, ph}, {dx, dy, pw, ph}};
                MEMIMG piece{}, blendPiece{};
                MakeMemImgView(&piece, &graph->view, left, top, pw, ph);
                if (blend != nullptr) MakeMemImgView(&blendPiece, blend, left, top, pw, ph);
                FillMemImgTrianglePair(to, SourceInTypeOf(to, &piece).get(), corners, trans,
                                       blend != nullptr ? &blendPiece : nullptr, 0);
                if (blend != nullptr) ReleaseMemImg(&blendPiece);
                ReleaseMemImg(&piece);
            }
    }, &reach);
}

}  // namespace

int DrawGraphSoft(int trans, int x, int y, const GraphRecord* graph) {
    if (Surface() == nullptr) return 0;
    MEMIMG* blend = BlendImageFor(graph);
    const V_RECT reach =
        Reach(x, y, static_cast<double>(x) + graph->view.width,
              static_cast<double>(y) + graph->view.height);
    DrawOnTarget(Surface(), [&](MEMIMG* to) {
        BlitMemImg(to, SourceInTypeOf(to, &graph->view).get(), x, y, trans, blend);
    }, &reach);
    return 0;
}

int DrawGraphStretchedSoft(int x1, int y1, int x2, int y2, const GraphRecord* graph, int trans) {
    // A rectangle without width or height is refused, as on the device.
    if (x1 == x2 || y1 == y2) return -1;
    if (Surface() == nullptr) return 0;
    V_RECT rect{x1, y1, x2, y2};
    const V_RECT reach = ReachOf({{x1, y1}, {x2, y2}});
    MEMIMG* blend = BlendImageFor(graph);
    DrawOnTarget(Surface(), [&](MEMIMG* to) {
        BlitMemImgStretched(to, SourceInTypeOf(to, &graph->view).get(), &rect, trans, blend);
    }, &reach);
    return 0;
}

int DrawGraphRotatedSoft(float x, float y, double scale, double angle, const GraphRecord* graph,
                         int trans, int turn) {
    // A scale of 0 is refused, as on the device.
    if (scale == 0.0) return -1;
    if (Surface() == nullptr) return 0;
    if (TooLargeForKernels(graph)) {  // the corners of the turned rectangle, in pieces
        const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
        const double hw = graph->view.width / 2.0 * (turn ? -1 : 1), hh = graph->view.height / 2.0;
        double at[4][2];
        for (int i = 0; i < 4; ++i) {
            const double dx = i % 2 ? hw : -hw, dy = i / 2 ? hh : -hh;
            at[i][0] = TruncateCoord(x) + dx * c - dy * s;
            at[i][1] = TruncateCoord(y) + dx * s + dy * c;
        }
        DrawInPieces(graph, at, trans);
        return 0;
    }
    MEMIMG* blend = BlendImageFor(graph);
    // Every pixel lies within half the scaled diagonal of the centre.
    const double radius =
        std::fabs(scale) * std::hypot(graph->view.width, graph->view.height) / 2 + 2;
    const double cx = TruncateCoord(x), cy = TruncateCoord(y);
    const V_RECT reach = Reach(cx - radius, cy - radius, cx + radius, cy + radius);
    DrawOnTarget(Surface(), [&](MEMIMG* to) {
        BlitMemImgRotated(to, SourceInTypeOf(to, &graph->view).get(), TruncateCoord(x), TruncateCoord(y),
                          static_cast<float>(angle), static_cast<float>(scale), trans, turn, blend);
    }, &reach);
    return 0;
}

int DrawGraphQuadSoft(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, const GraphRecord* graph, int trans) {
    auto t = [](float v) { return TruncateCoord(v); };
    return DrawGraphQuadIntSoft(graph, t(x1), t(y1), t(x2), t(y2), t(x3), t(y3), t(x4), t(y4),
                                trans);
}

int DrawGraphQuadIntSoft(const GraphRecord* graph, int x1, int y1, int x2, int y2, int x3, int y3,
                         int x4, int y4, int trans) {
    if (Surface() == nullptr) return 0;
    if (TooLargeForKernels(graph)) {
        const double at[4][2] = {{double(x1), double(y1)}, {double(x2), double(y2)},
                                 {double(x3), double(y3)}, {double(x4), double(y4)}};
        DrawInPieces(graph, at, trans);
        return 0;
    }
    int w = graph->width, h = graph->height;
    // The triangles (TL, TR, BL) and (TR, BL, BR), meeting along the diagonal once.
    TriangleVertex corners[4] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
    MEMIMG* blend = BlendImageFor(graph);
    const V_RECT reach = ReachOf({{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}});
    DrawOnTarget(Surface(), [&](MEMIMG* to) {
        FillMemImgTrianglePair(to, SourceInTypeOf(to, &graph->view).get(), corners, trans, blend,
                               0);
    }, &reach);
    return 0;
}

int FillBoxSoft(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (Surface() == nullptr) return 0;
    int32_t rect[4] = {x1, y1, x2, y2};
    const V_RECT reach = ReachOf({{x1, y1}, {x2, y2}});
    DrawOnTarget(Surface(),
                 [&](MEMIMG* to) { FillMemImgBox(to, rect, ScreenColourFor(to, colour)); }, &reach);
    return 0;
}

int FrameBoxSoft(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (Surface() == nullptr) return 0;
    // An empty box has no border.
    if (x2 <= x1 || y2 <= y1) return 0;
    int32_t p = g_DrawSettings.blendParameter;
    // The edges are axis-parallel: ends held one pixel beyond the draw area draw the same
    // pixels, and keep the line arithmetic of far corners inside the int range.
    const V_RECT& area = g_DrawSettings.drawArea;
    auto hx = [&](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, area.left - 1, area.right + 1));
    };
    auto hy = [&](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, area.top - 1, area.bottom + 1));
    };
    int l = hx(x1), t = hy(y1), r = hx(static_cast<int64_t>(x2) - 1);
    int b = hy(static_cast<int64_t>(y2) - 1);
    const V_RECT reach = ReachOf({{l, t}, {r, b}});
    // A box one pixel high or wide is a single line (each line leaves out its end point, so the
    // four edges would cover it twice, and a 1 x 1 box not at all).
    if (t == b || l == r) {
        LineRecord line = t == b ? LineRecord{l, t, hx(x2), t, colour, p}
                                 : LineRecord{l, t, l, hy(y2), colour, p};
        DrawOnTarget(Surface(), [&](MEMIMG* to) {
            line.colour = ScreenColourFor(to, colour);
            DrawMemImgLines(to, &line, 1);
        }, &reach);
        return 0;
    }
    LineRecord lines[4] = {
        {l, t, r, t, colour, p},
        {r, t, r, b, colour, p},
        {r, b, l, b, colour, p},
        {l, b, l, t, colour, p},
    };
    DrawOnTarget(Surface(), [&](MEMIMG* to) {
        for (LineRecord& line : lines) line.colour = ScreenColourFor(to, colour);
        DrawMemImgLines(to, lines, 4);
    }, &reach);
    return 0;
}

int DrawQuadShapeSoft(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                      uint32_t colour, int fill) {
    if (Surface() == nullptr) return 0;
    const V_RECT reach = ReachOf({{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}});
    if (fill == 1) {
        // The flat triangles (P0, P1, P2) and (P1, P2, P3), meeting along the diagonal once.
        TriangleVertex corners[4] = {{x0, y0, 0, 0}, {x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
        DrawOnTarget(Surface(), [&](MEMIMG* to) {
            FillMemImgTrianglePair(to, nullptr, corners, 0, g_SoftBlendImage,
                                   ScreenColourFor(to, colour));
        }, &reach);
        return 0;
    }
    int32_t p = g_DrawSettings.blendParameter;
    LineRecord lines[4] = {
        {x0, y0, x1, y1, colour, p},
        {x1, y1, x3, y3, colour, p},
        {x3, y3, x2, y2, colour, p},
        {x2, y2, x0, y0, colour, p},
    };
    DrawOnTarget(Surface(), [&](MEMIMG* to) {
        for (LineRecord& line : lines) line.colour = ScreenColourFor(to, colour);
        DrawMemImgLines(to, lines, 4);
    }, &reach);
    return 0;
}
