/*
 * Reads an object's directive into a DefinitionSpec: its properties, its meshes and the nodes and
 * edges of its track. ReadDefinition goes through the children in file order and hands them to
 * ReadMesh and ReadTrack, while Block adds a box's vertices and faces to the mesh being read.
 * Order matters, because a parent, a face's vertex index and an edge's node number may refer only
 * to what was given before. Unknown directives and bad references end the reading through the
 * directive's Fail.
 */
#include "scene_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "engine/matrix.h"
#include "scene_geometry.h"
#include "scene_values.h"

namespace {

// Radians in one degree: the scene gives angles in degrees, so 90 becomes about 1.5708.
constexpr float kDegree = 0.017453293f;
constexpr int32_t kOneRepeat = 65536;  // a mesh's texture coordinate spanning the texture once

// A vertex's texture coordinate given in repeats of the texture.
int32_t RepeatsOf(const SceneDirective& d, double repeats) {
    // The bound keeps the product within 32 bits: 32767 * 65536 is 2147418112, just below the
    // int32_t limit of 2147483647. Written as a negated test, it would refuse a NaN too.
    if (!(std::fabs(repeats) <= 32767.0)) d.Fail("uv lies in -32767..32767 repeats");
    return static_cast<int32_t>(std::lround(repeats * kOneRepeat));
}

// A block's vertex: one per position and texture coordinate, so that each side maps the
// texture on its own while its normal still points away from the block's centre.
int32_t VertexAt(MeshSpec& mesh, Vec3 p, Vec3 centre, int32_t u, int32_t v) {
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const VertexSpec& w = mesh.vertices[i];
        // Exact float comparison works for a block because sides meeting at a corner compute it
        // from the same lo, hi and centre. A different u or v makes a separate vertex at the same
        // place.
        if (w.x == p.x && w.y == p.y && w.z == p.z && w.u == u && w.v == v && w.source < 0) {
            return static_cast<int32_t>(i);
        }
    }
    VertexSpec w;
    w.x = p.x, w.y = p.y, w.z = p.z;
    // Points from the centre through the vertex, so a cube's corner gets about 0.577 on each axis,
    // up to sign. The difference is not zero, since tapering leaves a corner's coordinate along
    // the taper axis at the box's end.
    const Vec3 n = Normalized(p - centre);
    w.nx = n.x, w.ny = n.y, w.nz = n.z;
    w.u = u, w.v = v;
    mesh.vertices.push_back(w);
    return static_cast<int32_t>(mesh.vertices.size() - 1);
}

// block LO HI [texture=] [taper=SIDE scale=A,B] [double=1]: a box, its tapered side shrunk
// about its centre (0,0 draws a point: a pyramid; one 0 a ridge: a wedge).
void Block(const SceneDirective& d, MeshSpec& mesh) {
    d.ExpectArgs(2);
    d.ExpectOptions({"texture", "taper", "scale", "double"});
    const Vec3 a = PointOf(d, d.args[0], "corner"), b = PointOf(d, d.args[1], "corner");
    // The corners may be given in either order; from here on lo holds the smaller value on each
    // axis.
    const Vec3 lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    const Vec3 hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    if (hi.x - lo.x < 1e-3f || hi.y - lo.y < 1e-3f || hi.z - lo.z < 1e-3f) {
        d.Fail("the block has no volume");
    }
    int taperAxis = -1, taperEnd = 0;
    float scaleS = 1, scaleT = 1;
    if (d.Has("taper")) {
        // top is the low end of y and bottom the high one: y grows downward here.
        static const std::pair<const char*, BoxSide> kSides[] = {
            {"left", {0, 0}},   {"right", {0, 1}}, {"top", {1, 0}},
            {"bottom", {1, 1}}, {"back", {2, 0}},  {"front", {2, 1}},
        };
        const std::string t = d.Text("taper", "");
        for (const auto& [n, side] : kSides) {
            if (t == n) taperAxis = side.axis, taperEnd = side.end;
        }
        if (taperAxis < 0) d.Fail("taper is left, right, top, bottom, back or front");
        // List fails when the option is absent, so a taper needs its scale. The factors follow the
        // side's plane coordinates: for top, x then z; for left, z then y.
        const std::vector<double> s = d.List("scale", 2);
        if (s[0] < 0 || s[1] < 0 || s[0] > 1 || s[1] > 1) d.Fail("scale lies in 0..1");
        scaleS = static_cast<float>(s[0]), scaleT = static_cast<float>(s[1]);
    }
    const std::string texture = d.Text("texture", "");
    const long twoSided = d.Integer("double", 0);
    const Vec3 centre = (lo + hi) * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        for (int end = 0; end < 2; ++end) {
            const BoxSide side{axis, end};
            const PlaneRect r = SideRect(lo, hi, side);
            std::vector<Vec3> corners{
                SidePoint(lo, hi, side, r.s0, r.t0), SidePoint(lo, hi, side, r.s1, r.t0),
                SidePoint(lo, hi, side, r.s1, r.t1), SidePoint(lo, hi, side, r.s0, r.t1)};
            for (Vec3& c : corners) {
                // Corners on the tapered side move toward its centre in its two coordinates.
                float* coord[3] = {&c.x, &c.y, &c.z};
                const float lows[3] = {lo.x, lo.y, lo.z}, highs[3] = {hi.x, hi.y, hi.z};
                const float mid[3] = {centre.x, centre.y, centre.z};
                // The test is by position, not by side, so the neighbouring sides' corners on the
                // tapered end move too and the sides still meet. Exact equality holds because
                // SidePoint copies lo and hi unchanged, and the coordinate along the taper axis is
                // not scaled.
                if (taperAxis < 0 || *coord[taperAxis] != (taperEnd ? highs : lows)[taperAxis])
                    continue;
                // The same axes as s and t in SideRect. With scale 0.5 and x from 0 to 4, the
                // centre is 2 and the corners move to 1 and 3; with 0 both land on 2.
                const int sAxis = taperAxis == 0 ? 2 : 0, tAxis = taperAxis == 1 ? 2 : 1;
                *coord[sAxis] = mid[sAxis] + (*coord[sAxis] - mid[sAxis]) * scaleS;
                *coord[tAxis] = mid[tAxis] + (*coord[tAxis] - mid[tAxis]) * scaleT;
            }
            const Vec3 facing{axis == 0 ? (end ? 1.0f : -1.0f) : 0,
                              axis == 1 ? (end ? 1.0f : -1.0f) : 0,
                              axis == 2 ? (end ? 1.0f : -1.0f) : 0};
            // Each side shows the texture once, in the order of its rectangle's corners.
            std::array<std::array<int32_t, 2>, 4> uv{
                {{0, 0}, {kOneRepeat, 0}, {kOneRepeat, kOneRepeat}, {0, kOneRepeat}}};
            if (WoundAgainst(corners, facing)) {
                std::reverse(corners.begin(), corners.end());
                // Reversed along with the corners, so that each keeps its own texture coordinate.
                std::reverse(uv.begin(), uv.end());
            }
            FaceSpec face;
            face.vertices.reserve(corners.size());
            std::vector<Vec3> placed;
            placed.reserve(corners.size());
            for (size_t i = 0; i < corners.size(); ++i) {
                // A tapered side may bring corners together: each position is taken once.
                const Vec3 c = corners[i];
                // Of corners that coincide, the first gives the texture coordinate. Exact
                // comparison is enough because a scale of 0 puts them on the very same value.
                if (std::any_of(placed.begin(), placed.end(),
                                [&](Vec3 q) { return q.x == c.x && q.y == c.y && q.z == c.z; })) {
                    continue;
                }
                placed.push_back(c);
                face.vertices.push_back(VertexAt(mesh, c, centre, uv[i][0], uv[i][1]));
            }
            // With scale 0,0 the tapered side has shrunk to one position, and with a single 0 to
            // two, so it yields no face; the sides around it keep three or four corners.
            if (face.vertices.size() < 3) continue;
            face.texture = texture;
            face.doubleSided = twoSided != 0;
            mesh.faces.push_back(std::move(face));
        }
    }
}

// meshes holds only those finished before this one, so a parent's index is lower than this mesh's
// own and no cycle can arise. Faces may name vertices from earlier vertex and block directives
// alike, numbered in the order they were added to the mesh.
MeshSpec ReadMesh(const SceneDirective& d, const std::map<std::string, int>& meshes) {
    d.ExpectArgs(1);
    d.ExpectOptions({"parent"});
    MeshSpec mesh;
    mesh.name = d.args[0];
    CheckName(d, mesh.name, "the mesh name");
    if (d.Has("parent")) {
        const auto it = meshes.find(d.Text("parent", ""));
        if (it == meshes.end()) d.Fail("parent names no mesh given before");
        mesh.parent = it->second;
    }
    float rotation[16];
    SetIdentity(rotation);
    for (const SceneDirective& c : d.children) {
        if (c.keyword == "property") {
            mesh.properties.push_back(PropertyOf(c));
        } else if (c.keyword == "block") {
            Block(c, mesh);
        } else if (c.keyword == "vertex") {
            c.ExpectArgs(1);
            c.ExpectOptions({"uv", "normal"});
            const Vec3 p = PointOf(c, c.args[0], "vertex");
            VertexSpec v;
            v.x = p.x, v.y = p.y, v.z = p.z;
            if (c.Has("normal")) {
                const Vec3 n = Normalized(PointOf(c, c.Text("normal", ""), "normal"));
                v.nx = n.x, v.ny = n.y, v.nz = n.z;
            }
            if (c.Has("uv")) {
                const std::vector<double> uv = c.List("uv", 2);
                v.u = RepeatsOf(c, uv[0]);
                v.v = RepeatsOf(c, uv[1]);
            }
            // Added even when an equal vertex exists, so consecutive vertex directives take
            // consecutive numbers.
            mesh.vertices.push_back(v);
        } else if (c.keyword == "face") {
            c.ExpectArgs(3, 56);
            c.ExpectOptions({"texture", "double"});
            FaceSpec f;
            f.vertices.reserve(c.args.size());
            for (const std::string& a : c.args) {
                const long i = c.IntegerOf(a, "vertex index");
                if (i < 0 || i >= static_cast<long>(mesh.vertices.size())) {
                    c.Fail("vertex index " + a + " names no vertex given before");
                }
                f.vertices.push_back(static_cast<int32_t>(i));
            }
            f.texture = c.Text("texture", "");
            f.doubleSided = c.Integer("double", 0) != 0;
            mesh.faces.push_back(std::move(f));
        } else if (c.keyword == "rotation") {
            c.ExpectArgs(0);
            c.ExpectOptions({"time", "axis", "angle"});
            RotationKeySpec k;
            k.time = Float(c, "time", 0);
            const Vec3 axis = PointOf(c, c.Text("axis", "0,1,0"), "axis");
            // Dot gives the squared length, so this refuses axes shorter than 0.000001.
            if (Dot(axis, axis) < 1e-12f) c.Fail("the axis has no length");
            k.axisX = axis.x, k.axisY = axis.y, k.axisZ = axis.z;
            k.angle = Float(c, "angle", 0) * kDegree;
            if (!mesh.rotationKeys.empty() && k.time <= mesh.rotationKeys.back().time) {
                c.Fail("keys come in rising time order");
            }
            // Each key's matrix is the previous one turned by the key's axis and angle.
            MatrixPush();
            MatrixLoad(rotation);
            MatrixRotateAxis(k.axisX, k.axisY, k.axisZ, k.angle);
            MatrixStore(rotation);
            MatrixPop();
            // rotation keeps the new orientation for the next key: keys of 30 and then 60 degrees
            // about one axis give matrices of 30 and 90 degrees.
            std::copy(rotation, rotation + 16, k.matrix);
            mesh.rotationKeys.push_back(k);
        } else if (c.keyword == "position") {
            c.ExpectArgs(0);
            c.ExpectOptions({"time", "at"});
            PositionKeySpec k;
            k.time = Float(c, "time", 0);
            const Vec3 at = PointOf(c, c.Text("at", ""), "at");
            k.x = at.x, k.y = at.y, k.z = at.z;
            // Position keys are ordered among themselves and may share their times with rotation
            // keys.
            if (!mesh.positionKeys.empty() && k.time <= mesh.positionKeys.back().time) {
                c.Fail("keys come in rising time order");
            }
            mesh.positionKeys.push_back(k);
        } else {
            c.Fail("unknown directive in a mesh");
        }
    }
    if (mesh.faces.empty()) d.Fail("the mesh has no faces");
    return mesh;
}

// track { node [value=N] | edge FROM TO length= [velocity=] [angular=] [start=] [end=] [id=]
// [mask=] [pattern=] }
void ReadTrack(const SceneDirective& d, DefinitionSpec& def) {
    d.ExpectArgs(0);
    d.ExpectOptions({});
    for (const SceneDirective& c : d.children) {
        if (c.keyword == "node") {
            c.ExpectArgs(0);
            c.ExpectOptions({"value"});
            def.nodes.push_back({static_cast<int32_t>(c.Integer("value", 0)), 0});
        } else if (c.keyword == "edge") {
            c.ExpectArgs(2);
            c.ExpectOptions(
                {"length", "velocity", "angular", "start", "end", "id", "mask", "pattern"});
            TrackEdgeSpec e;
            const long from = c.IntegerOf(c.args[0], "track node");
            const long to = c.IntegerOf(c.args[1], "track node");
            // def.nodes collects the nodes of all the object's track blocks, so numbering
            // continues from one block into the next. With three nodes given, 0 to 2 are valid.
            const long count = static_cast<long>(def.nodes.size());
            if (from < 0 || from >= count || to < 0 || to >= count) {
                c.Fail("an edge joins track nodes given before");
            }
            e.start = static_cast<int>(from), e.end = static_cast<int>(to);
            e.length = Float(c, "length", 1);
            if (e.length <= 0) c.Fail("length is above 0");
            const Vec3 v = PointOf(c, c.Text("velocity", "0,0,0"), "velocity");
            const Vec3 w = PointOf(c, c.Text("angular", "0,0,0"), "angular");
            e.velocityX = v.x, e.velocityY = v.y, e.velocityZ = v.z;
            // velocity is stored as written, but angular is converted from degrees: 180 becomes
            // about 3.1416.
            e.angularX = w.x * kDegree, e.angularY = w.y * kDegree, e.angularZ = w.z * kDegree;
            e.startValue = Float(c, "start", 0);
            e.endValue = Float(c, "end", 0);
            // The list does not hold this edge yet, hence the + 1: without an id the first edge
            // gets 1 and the second 2.
            e.id = static_cast<int32_t>(c.Integer("id", static_cast<long>(def.edges.size()) + 1));
            e.mask = static_cast<int32_t>(c.Integer("mask", 0));
            e.pattern = static_cast<int32_t>(c.Integer("pattern", -1));
            def.edges.push_back(e);
        } else {
            c.Fail("a track holds nodes and edges");
        }
    }
}

}  // namespace

DefinitionSpec ReadDefinition(const SceneDirective& d) {
    d.ExpectArgs(1);
    d.ExpectOptions({});
    DefinitionSpec def;
    def.name = d.args[0];
    CheckName(d, def.name, "the object name");
    std::map<std::string, int> meshes;
    for (const SceneDirective& c : d.children) {
        if (c.keyword == "property") {
            def.properties.push_back(PropertyOf(c));
        } else if (c.keyword == "mesh") {
            // args is tested here because ReadMesh, which demands the name, has not run yet.
            if (meshes.count(c.args.empty() ? "" : c.args[0])) c.Fail("the mesh is given twice");
            def.meshes.push_back(ReadMesh(c, meshes));
            // Entered only after ReadMesh returns, so a mesh cannot name itself as parent. The
            // value is its position in def.meshes, which a child stores in its parent field.
            meshes[def.meshes.back().name] = static_cast<int>(def.meshes.size() - 1);
        } else if (c.keyword == "track") {
            ReadTrack(c, def);
        } else {
            c.Fail("an object holds properties, meshes and a track");
        }
    }
    // Properties or a track alone do not make an object.
    if (def.meshes.empty()) d.Fail("the object has no meshes");
    return def;
}
