/*
 * Turns a list of definitions into one stream of nested references, walked depth first from the
 * first definition. A record's fields are written where it is first reached and later references
 * give only its number, so the loops among definitions, meshes, keys, nodes and edges come to an
 * end. SectionWriter checks names and links in its constructor, before any byte goes out, then
 * works out spheres, planes and list neighbours as it writes. Records are known by their address
 * in the caller's vectors, so these must not be moved or resized while the writer is in use.
 */
#include "objects_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/name_hash.h"

namespace {

constexpr size_t kNameLength = 20;

struct Sphere {
    float x = 0, y = 0, z = 0, radius = 0;
};

// The centre is the middle of the bounding box and the radius reaches the farthest vertex from it,
// so the sphere need not be the smallest one. The sample hull's box runs from (-2, -1.5, -1) to
// (2, 0, 3), which gives the centre (0, -0.75, 1) and the radius sqrt(4 + 0.5625 + 4), about 2.93.
// A mesh without vertices gets all zeros.
Sphere BoundingSphere(const std::vector<VertexSpec>& vertices) {
    Sphere s;
    if (vertices.empty()) return s;
    float lo[3] = {vertices[0].x, vertices[0].y, vertices[0].z};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (const VertexSpec& v : vertices) {
        const float p[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    s.x = (lo[0] + hi[0]) / 2;
    s.y = (lo[1] + hi[1]) / 2;
    s.z = (lo[2] + hi[2]) / 2;
    for (const VertexSpec& v : vertices) {
        s.radius = std::max(s.radius, std::hypot(v.x - s.x, v.y - s.y, v.z - s.z));
    }
    return s;
}

// Points of the plane satisfy a*x + b*y + c*z = d; d is not negated as in the form that sums to
// zero.
struct FacePlane {
    float a = 0, b = 0, c = 0, d = 0, radius = 0;
};

const VertexSpec* VertexAt(const MeshSpec& mesh, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= mesh.vertices.size()) return nullptr;
    return &mesh.vertices[static_cast<size_t>(index)];
}

// Newell's normal, so that a face wound counter-clockwise seen from +z faces +z; the radius is
// the farthest vertex from the first. Indices out of range are skipped: they are written as
// given for the engine to refuse.
FacePlane PlaneOf(const MeshSpec& mesh, const FaceSpec& face) {
    FacePlane p;
    std::vector<const VertexSpec*> corners;
    corners.reserve(face.vertices.size());
    for (int32_t index : face.vertices) {
        if (const VertexSpec* v = VertexAt(mesh, index)) corners.push_back(v);
    }
    if (corners.empty()) return p;
    for (size_t i = 0; i < corners.size(); ++i) {
        const VertexSpec& u = *corners[i];
        // The modulo pairs the last corner with the first, since the sum must run round the closed
        // outline. For (0,0,0), (1,0,0), (0,1,0) the only nonzero term is c's (1 - 0) * (0 + 1) =
        // 1, so the normal is (0, 0, 1).
        const VertexSpec& w = *corners[(i + 1) % corners.size()];
        p.a += (u.y - w.y) * (u.z + w.z);
        p.b += (u.z - w.z) * (u.x + w.x);
        p.c += (u.x - w.x) * (u.y + w.y);
    }
    const float length = std::hypot(p.a, p.b, p.c);
    // One or two corners sum to a zero normal. It is left at zero instead of being divided by
    // zero, and d then comes out as 0 too.
    if (length > 0) {
        p.a /= length;
        p.b /= length;
        p.c /= length;
    }
    const VertexSpec& first = *corners[0];
    p.d = p.a * first.x + p.b * first.y + p.c * first.z;
    for (const VertexSpec* v : corners) {
        p.radius = std::max(p.radius, std::hypot(v->x - first.x, v->y - first.y, v->z - first.z));
    }
    return p;
}

// A method named after a record kind writes a reference to one record, with its fields if it is
// new, and 0 for null. The callbacks receive only the record, so its index and owner are recovered
// from its address.
class SectionWriter {
  public:
    SectionWriter(PackedWriter& out, const std::vector<DefinitionSpec>& definitions)
        : out_(out), definitions_(definitions) {
        for (const DefinitionSpec& d : definitions)
            CheckLinks(d);
    }

    // Only the first definition is asked for; the others follow through the next links inside it.
    // An empty list writes a single 0.
    void Write() { Definition(definitions_.empty() ? nullptr : &definitions_[0]); }

  private:
    static void CheckLinks(const DefinitionSpec& d) {
        if (d.name.size() > kNameLength) {
            throw WriteError("the model name \"" + d.name + "\" is longer than 20 characters");
        }
        // -1 stands for no link, so with two meshes -1, 0 and 1 pass. The size is cast to int
        // because comparing with an unsigned size would turn -1 into a huge number.
        auto inRange = [](int index, size_t size) {
            return index >= -1 && index < static_cast<int>(size);
        };
        for (const MeshSpec& m : d.meshes) {
            if (m.name.size() > kNameLength || m.secondName.size() > kNameLength) {
                throw WriteError("a mesh name of \"" + d.name + "\" is longer than 20 characters");
            }
            // Mesh links must resolve, because they become references. A vertex's source and the
            // face indices are plain numbers in the output and are not checked here.
            bool linked = inRange(m.parent, d.meshes.size());
            for (const VertexSpec& v : m.vertices)
                linked = linked && inRange(v.mesh, d.meshes.size());
            if (!linked) throw WriteError("a mesh of \"" + d.name + "\" names no mesh");
        }
        for (const TrackEdgeSpec& e : d.edges) {
            // An edge needs both of its ends, so the -1 that inRange accepts is refused
            // separately.
            if (e.start < 0 || e.end < 0 || !inRange(e.start, d.nodes.size()) ||
                !inRange(e.end, d.nodes.size())) {
                throw WriteError("a track edge of \"" + d.name + "\" names no track node");
            }
        }
    }

    // Gives null for an index off either end, so callers can pass i - 1, i + 1 or a parent of -1
    // and get the null reference at the ends of a list.
    template <class T>
    static const T* At(const std::vector<T>& items, int index) {
        return index >= 0 && static_cast<size_t>(index) < items.size()
                   ? &items[static_cast<size_t>(index)]
                   : nullptr;
    }

    // The item must be the element inside the vector, not a copy, since the index is the distance
    // between addresses.
    template <class T>
    int IndexOf(const std::vector<T>& items, const T& item) const {
        return static_cast<int>(&item - items.data());
    }

    // Finds the definition whose mesh, node or edge storage contains the address. A copy of a
    // record lies in none of them and ends in the throw.
    const DefinitionSpec& Owner(const void* record) const {
        for (const DefinitionSpec& d : definitions_) {
            auto within = [&](const auto& items) {
                return !items.empty() && record >= static_cast<const void*>(items.data()) &&
                       record < static_cast<const void*>(items.data() + items.size());
            };
            if (within(d.meshes) || within(d.nodes) || within(d.edges)) return d;
        }
        throw WriteError("a record outside every definition");
    }

    // The field is always 20 bytes, padded with zeros: "hull" takes 4 letters and 16 zeros, while
    // a name of 20 characters has no terminator.
    void Name(const std::string& name) {
        char field[kNameLength] = {};
        std::memcpy(field, name.data(), std::min(name.size(), kNameLength));
        out_.WriteBytes(field, kNameLength);
    }

    void Definition(const DefinitionSpec* d) {
        // WriteReference stores the record's number before it calls this, so links back to the
        // definition from its own meshes and nodes come out as that number. The table is keyed by
        // bare address, so no record kind may have another record kind as its first member.
        out_.WriteReference(d, [&](const DefinitionSpec& def) {
            const int i = IndexOf(definitions_, def);
            out_.WritePropertyList(def.properties);
            out_.WriteInt(static_cast<int32_t>(HashName(def.name.c_str())));
            Name(def.name);
            Mesh(def.meshes.empty() ? nullptr : &def.meshes.front());
            Mesh(def.meshes.empty() ? nullptr : &def.meshes.back());
            Definition(At(definitions_, i - 1));
            // The next definition is written here in full, ahead of this one's nodes, so the
            // nesting deepens with the number of definitions.
            Definition(At(definitions_, i + 1));
            Node(def.nodes.empty() ? nullptr : &def.nodes.front());
            Node(def.nodes.empty() ? nullptr : &def.nodes.back());
        });
    }

    // Indices come out in ascending order, and that order defines first, last, previous and next
    // among siblings. A parent of -1 collects the top-level meshes.
    std::vector<int> Children(const DefinitionSpec& d, int parent) const {
        std::vector<int> children;
        for (size_t i = 0; i < d.meshes.size(); ++i) {
            if (d.meshes[i].parent == parent) children.push_back(static_cast<int>(i));
        }
        return children;
    }

    void Mesh(const MeshSpec* mesh) {
        out_.WriteReference(mesh, [&](const MeshSpec& m) { MeshFields(m); });
    }

    void MeshFields(const MeshSpec& m) {
        const DefinitionSpec& d = Owner(&m);
        const int i = IndexOf(d.meshes, m);
        const Sphere sphere = BoundingSphere(m.vertices);
        // All faces share one list: a corner count, negative for a double-sided face, followed by
        // the vertex indices; offsets holds where each count stands. The sample hull gives
        // 3,0,1,3, 3,1,2,3, 3,2,0,3, -3,0,2,1 with offsets 0, 4, 8, 12.
        std::vector<int32_t> lists;
        std::vector<int32_t> offsets;
        offsets.reserve(m.faces.size());
        for (const FaceSpec& f : m.faces) {
            offsets.push_back(static_cast<int32_t>(lists.size()));
            const auto n = static_cast<int32_t>(f.vertices.size());
            lists.push_back(f.doubleSided ? -n : n);
            lists.insert(lists.end(), f.vertices.begin(), f.vertices.end());
        }
        out_.WritePropertyList(m.properties);
        out_.WriteInt(m.fileValue);
        Name(m.name);
        out_.WriteInt(m.secondFileValue);
        Name(m.secondName);
        out_.WriteVector(sphere.x, sphere.y, sphere.z);
        out_.WriteFloat(sphere.radius);
        out_.WriteInt(static_cast<int32_t>(m.vertices.size()));
        out_.WriteInt(static_cast<int32_t>(m.faces.size()));
        out_.WriteInt(static_cast<int32_t>(lists.size()));

        // The mesh names only its first and last key; those between are reached through the keys'
        // own links. Writing the first key already pulls in the whole chain, so the last one is
        // just a number.
        RotationKey(m.rotationKeys.empty() ? nullptr : &m.rotationKeys.front());
        RotationKey(m.rotationKeys.empty() ? nullptr : &m.rotationKeys.back());
        PositionKey(m.positionKeys.empty() ? nullptr : &m.positionKeys.front());
        PositionKey(m.positionKeys.empty() ? nullptr : &m.positionKeys.back());
        Mesh(At(d.meshes, i - 1));
        // Meshes are entered at index 0, so this link introduces all later ones before any parent,
        // sibling, child or vertex link is written. Those links therefore come out as numbers or
        // 0. In the sample, the definition is 1, the hull 2, the fin 3 and the fin's keys 4 to 7.
        Mesh(At(d.meshes, i + 1));
        Definition(&d);
        Mesh(At(d.meshes, m.parent));
        const std::vector<int> siblings = Children(d, m.parent);
        // The mesh is always found, since it has the parent that the list was gathered for. The
        // first sibling has no previous one and the last no next one.
        const auto at = std::find(siblings.begin(), siblings.end(), i) - siblings.begin();
        Mesh(at > 0 ? At(d.meshes, siblings[static_cast<size_t>(at) - 1]) : nullptr);
        Mesh(static_cast<size_t>(at) + 1 < siblings.size()
                 ? At(d.meshes, siblings[static_cast<size_t>(at) + 1])
                 : nullptr);
        const std::vector<int> children = Children(d, i);
        Mesh(children.empty() ? nullptr : At(d.meshes, children.front()));
        Mesh(children.empty() ? nullptr : At(d.meshes, children.back()));

        auto perVertex = [&](auto field) {
            for (const VertexSpec& v : m.vertices)
                field(v);
        };
        // Vertex data goes out one component at a time: every x, then every y, and so on, not
        // vertex by vertex.
        for (float VertexSpec::*f : {&VertexSpec::x, &VertexSpec::y, &VertexSpec::z,
                                     &VertexSpec::nx, &VertexSpec::ny, &VertexSpec::nz}) {
            perVertex([&](const VertexSpec& v) { out_.WriteFloat(v.*f); });
        }
        perVertex([&](const VertexSpec& v) { out_.WriteInt(v.u); });
        perVertex([&](const VertexSpec& v) { out_.WriteInt(v.v); });
        // The planes are computed once up front, because the radii and the coefficients are
        // written apart, with the vertices' sources between them.
        std::vector<FacePlane> planes;
        planes.reserve(m.faces.size());
        for (const FaceSpec& f : m.faces)
            planes.push_back(PlaneOf(m, f));
        for (const FacePlane& p : planes)
            out_.WriteFloat(p.radius);
        perVertex([&](const VertexSpec& v) { out_.WriteInt(v.source); });
        for (float FacePlane::*f : {&FacePlane::a, &FacePlane::b, &FacePlane::c, &FacePlane::d}) {
            for (const FacePlane& p : planes)
                out_.WriteFloat(p.*f);
        }
        out_.WriteIntArray(lists);
        // Unlike the arrays above, offset and texture id alternate face by face. An untextured
        // face gets 0 instead of the hash of an empty name.
        for (size_t f = 0; f < m.faces.size(); ++f) {
            out_.WriteInt(offsets[f]);
            const std::string& texture = m.faces[f].texture;
            out_.WriteInt(texture.empty() ? 0 : static_cast<int32_t>(HashName(texture.c_str())));
        }
        perVertex([&](const VertexSpec& v) { Mesh(At(d.meshes, v.mesh)); });
    }

    // Keys form a chain in vector order, and each ends with its mesh. That mesh is already
    // numbered, because keys are reached only from its fields or from a neighbouring key.
    void RotationKey(const RotationKeySpec* key) {
        out_.WriteReference(key, [&](const RotationKeySpec& k) {
            const MeshSpec* m = KeyOwner(&k);
            const int i = IndexOf(m->rotationKeys, k);
            out_.WriteFloat(k.time);
            out_.WriteFloatArray(k.matrix);
            out_.WriteVector(k.axisX, k.axisY, k.axisZ);
            out_.WriteFloat(k.angle);
            out_.WriteFloatArray(k.spline);
            RotationKey(At(m->rotationKeys, i - 1));
            RotationKey(At(m->rotationKeys, i + 1));
            Mesh(m);
        });
    }

    void PositionKey(const PositionKeySpec* key) {
        out_.WriteReference(key, [&](const PositionKeySpec& k) {
            const MeshSpec* m = KeyOwner(&k);
            const int i = IndexOf(m->positionKeys, k);
            out_.WriteFloat(k.time);
            out_.WriteVector(k.x, k.y, k.z);
            out_.WriteFloatArray(k.spline);
            PositionKey(At(m->positionKeys, i - 1));
            PositionKey(At(m->positionKeys, i + 1));
            Mesh(m);
        });
    }

    // Compares plain addresses against both key lists of every mesh, so it serves rotation and
    // position keys alike.
    const MeshSpec* KeyOwner(const void* key) const {
        auto within = [&](const auto& items) {
            return !items.empty() && key >= static_cast<const void*>(items.data()) &&
                   key < static_cast<const void*>(items.data() + items.size());
        };
        for (const DefinitionSpec& d : definitions_) {
            for (const MeshSpec& m : d.meshes) {
                if (within(m.rotationKeys) || within(m.positionKeys)) return &m;
            }
        }
        throw WriteError("a key outside every mesh");
    }

    // The edges that start (outgoing) or end at a node, in the definition's order.
    std::vector<int> EdgesAt(const DefinitionSpec& d, int node, bool outgoing) const {
        std::vector<int> edges;
        for (size_t i = 0; i < d.edges.size(); ++i) {
            if ((outgoing ? d.edges[i].start : d.edges[i].end) == node) {
                edges.push_back(static_cast<int>(i));
            }
        }
        return edges;
    }

    void Node(const TrackNodeSpec* node) {
        out_.WriteReference(node, [&](const TrackNodeSpec& n) {
            const DefinitionSpec& d = Owner(&n);
            const int i = IndexOf(d.nodes, n);
            out_.WriteInt(n.fileValue);
            out_.WriteInt(n.secondFileValue);
            // Incoming edges come before outgoing ones, the reverse of the order in Edge. Each
            // pair is the head and tail of a list whose middle is linked through the edges
            // themselves.
            for (bool outgoing : {false, true}) {
                const std::vector<int> edges = EdgesAt(d, i, outgoing);
                Edge(edges.empty() ? nullptr : At(d.edges, edges.front()));
                Edge(edges.empty() ? nullptr : At(d.edges, edges.back()));
            }
            Definition(&d);
            Node(At(d.nodes, i - 1));
            Node(At(d.nodes, i + 1));
        });
    }

    void Edge(const TrackEdgeSpec* edge) {
        out_.WriteReference(edge, [&](const TrackEdgeSpec& e) {
            const DefinitionSpec& d = Owner(&e);
            const int i = IndexOf(d.edges, e);
            out_.WriteInt(e.id);
            out_.WriteFloat(e.startValue);
            out_.WriteFloat(e.endValue);
            out_.WriteFloat(e.length);
            out_.WriteVector(e.velocityX, e.velocityY, e.velocityZ);
            out_.WriteVector(e.angularX, e.angularY, e.angularZ);
            out_.WriteInt(e.fileValue);
            out_.WriteInt(e.pattern);
            out_.WriteInt(e.mask);
            Node(At(d.nodes, e.start));
            Node(At(d.nodes, e.end));
            // Each edge sits in two lists: the edges leaving its start node, then the edges
            // arriving at its end node. If edges 0, 2 and 5 leave one node, edge 2 writes 0 as its
            // previous and 5 as its next. CheckLinks has made sure that both nodes exist.
            for (bool outgoing : {true, false}) {
                const std::vector<int> around = EdgesAt(d, outgoing ? e.start : e.end, outgoing);
                const auto at = std::find(around.begin(), around.end(), i) - around.begin();
                Edge(at > 0 ? At(d.edges, around[static_cast<size_t>(at) - 1]) : nullptr);
                Edge(static_cast<size_t>(at) + 1 < around.size()
                         ? At(d.edges, around[static_cast<size_t>(at) + 1])
                         : nullptr);
            }
        });
    }

    PackedWriter& out_;
    const std::vector<DefinitionSpec>& definitions_;
};

}  // namespace

// The caller opens and closes the section; only the references and fields are written here.
void WriteObjectsSection(PackedWriter& out, const std::vector<DefinitionSpec>& definitions) {
    SectionWriter(out, definitions).Write();
}

DefinitionSpec MakeSampleDefinition(const std::string& name, const std::string& texture) {
    DefinitionSpec d;
    d.name = name;
    d.properties = {{"model", name}};
    MeshSpec hull;
    hull.name = "hull";
    hull.vertices = {{-2, 0, -1}, {2, 0, -1}, {0, 0, 3}, {0, -1.5f, 0}};
    // Three textured sides and an untextured double-sided base, so both signs of the corner count
    // and both texture cases occur.
    hull.faces = {{{0, 1, 3}, false, texture},
                  {{1, 2, 3}, false, texture},
                  {{2, 0, 3}, false, texture},
                  {{0, 2, 1}, true, ""}};
    // Vertices 0 to 3 get (u, v) of (0,0), (1,0), (0,1) and (1,1).
    for (size_t i = 0; i < hull.vertices.size(); ++i) {
        hull.vertices[i].u = static_cast<int32_t>(i % 2);
        hull.vertices[i].v = static_cast<int32_t>(i / 2);
    }
    MeshSpec fin;
    fin.name = "fin";
    fin.parent = 0;
    fin.vertices = {{0, -1.5f, 0}, {0, -2.5f, -1}, {0, -1.5f, -1}};
    fin.vertices[0].mesh = 0;  // shares the hull's apex
    fin.vertices[0].source = 3;
    fin.faces = {{{0, 1, 2}, true, texture}};
    RotationKeySpec turned;
    turned.time = 10;
    turned.axisX = 0;
    turned.axisY = 1;
    turned.axisZ = 0;
    turned.angle = 1;
    // The default key is no turn at time 0; the second turns by 1 about y at time 10.
    fin.rotationKeys = {RotationKeySpec{}, turned};
    PositionKeySpec rest;
    PositionKeySpec raised;
    raised.time = 10;
    raised.y = -1;
    fin.positionKeys = {rest, raised};
    // The meshes are copied in, so changes to hull or fin must come before this line. The hull has
    // to stay at index 0, which the fin's parent and first vertex refer to.
    d.meshes = {hull, fin};
    d.nodes = {TrackNodeSpec{1, 0}, TrackNodeSpec{2, 0}};
    TrackEdgeSpec out;
    out.id = 1;
    out.start = 0;
    out.end = 1;
    out.endValue = 10;
    out.length = 2;
    out.velocityZ = 5;
    // Starts as a copy, so the length and velocity carry over; the ends and the start and end
    // values are then swapped to close the loop.
    TrackEdgeSpec back = out;
    back.id = 2;
    back.start = 1;
    back.end = 0;
    back.startValue = 10;
    back.endValue = 0;
    back.angularY = 1.5f;
    d.edges = {out, back};
    return d;
}
