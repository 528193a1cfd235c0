/*
 * Turns a WorldSpec into a live world made by the engine's own functions, then writes that world
 * out record by record. WorldBuilder makes lights, mappings, scene nodes and polygons in that
 * order, because polygons name mappings and nodes by index, and fills the BSP last. SectionWriter
 * then walks the finished world from its root record, and the order of its calls is the layout of
 * the section. The world belongs to the builder, so the builder must outlive the writing. The code
 * at the end assembles a small sample spec that can go through the same path.
 */
#include "world_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/name_hash.h"
#include "engine/packed_stream.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_model.h"

namespace {

// Size of the fixed name field in an instance record. A name of exactly 20 characters fills it and
// leaves no room for a NUL.
constexpr size_t kInstanceName = 20;

// Keeps the order of the input: tail points at the link to fill next, first the head itself and
// then the newest entry's next. No properties give a null list. The property's name survives as
// its hash alone, while the value is copied with its NUL.
PropertyList MakePropertyList(const std::vector<NamedProperty>& properties) {
    PropertyList head = nullptr;
    Property** tail = &head;
    for (const NamedProperty& p : properties) {
        auto* entry = PoolAllocRecord<Property>();
        auto* value = static_cast<char*>(PoolAlloc(static_cast<int32_t>(p.value.size()) + 1));
        if (!entry || !value) throw WriteError("out of memory for a property");
        std::memcpy(value, p.value.c_str(), p.value.size() + 1);
        *entry = {static_cast<int32_t>(HashName(p.name.c_str())), value, nullptr};
        *tail = entry;
        tail = &entry->next;
    }
    return head;
}

// The world as the engine builds it, freed with the builder.
class WorldBuilder {
  public:
    // Zeroing the record leaves its lists empty, but the vertex pool's free list and hash buckets
    // hold indices, where 0 would be an entry, so they are set to -1 for "none".
    explicit WorldBuilder(const WorldSpec& spec) : spec_(spec) {
        world_ = PoolAllocRecord<WorldModel>();
        if (!world_) throw WriteError("out of memory for the world");
        std::memset(world_, 0, sizeof(WorldModel));
        world_->vertices.freeHead = -1;
        for (int32_t& bucket : world_->vertices.buckets)
            bucket = -1;
        world_->vertices.hashing = spec.hashing ? 1 : 0;
    }
    // Runs also when Build throws, so a half-built world is released too. The members are
    // destroyed after this body, which means the textures the mappings point to still exist during
    // FreeWorld.
    ~WorldBuilder() { FreeWorld(world_); }
    // A copy would free the same world a second time.
    WorldBuilder(const WorldBuilder&) = delete;
    WorldBuilder& operator=(const WorldBuilder&) = delete;

    // To be called once per builder, since each call would append the whole spec to the same world
    // again. The result stays owned by the builder and is gone when the builder is.
    WorldModel* Build() {
        world_->properties = MakePropertyList(spec_.properties);
        for (const LightSpec& l : spec_.lights)
            AddLight(l);
        for (const MappingSpec& m : spec_.mappings)
            AddMapping(m);
        for (size_t i = 0; i < spec_.nodes.size(); ++i)
            AddNode(i);
        for (size_t i = 0; i < spec_.polygons.size(); ++i)
            AddPolygon(i);
        // The creators' references are given up; polygons hold theirs.
        for (TextureMapping* m : mappings_)
            --m->references;
        // Has to come last: it walks the world's polygon list and tells free polygons from owned
        // ones, so polygons and their owners must be complete.
        Insert();
        return world_;
    }

  private:
    void AddLight(const LightSpec& l) {
        PointLight* light =
            CreateLight(world_, l.x, l.y, l.z, l.intensity, l.factor, l.radius, l.type);
        if (!light) throw WriteError("out of memory for a light");
        light->fileValue = l.fileValue;
        light->properties = MakePropertyList(l.properties);
    }

    void AddMapping(const MappingSpec& m) {
        // A texture of the writer's own stands in for the archive's: the mapping stores only its
        // id, and its name tells see-through polygons.
        auto texture = std::make_unique<Texture>();
        std::memset(texture.get(), 0, sizeof(Texture));
        // The string gets its own heap object because texture->name points into it. Short strings
        // keep their characters inside the object, so in a plain vector of strings a reallocation
        // would leave that pointer dangling.
        textureNames_.push_back(std::make_unique<std::string>(m.texture));
        texture->name = textureNames_.back()->data();
        texture->id = static_cast<int32_t>(HashName(m.texture.c_str()));
        texture->references = 1;
        texture->width = texture->height = 256;
        TextureMapping* mapping =
            CreateMapping(world_, m.origin[0], m.origin[1], m.origin[2], m.u[0], m.u[1], m.u[2],
                          m.v[0], m.v[1], m.v[2], m.uOffset, m.vOffset, texture.get());
        if (!mapping) throw WriteError("out of memory for a mapping");
        mapping->properties = MakePropertyList(m.properties);
        textures_.push_back(std::move(texture));
        // Pushed once per spec entry and in the same order, so the index a polygon gives for its
        // mapping is also the index in this vector.
        mappings_.push_back(mapping);
    }

    void AddNode(size_t index) {
        const SceneNodeSpec& s = spec_.nodes[index];
        // A parent has to exist already when its child is linked to it. Node 3 may name 0, 1, 2 or
        // -1 for none, and node 0 can have no parent. This also rules out cycles.
        if (s.parent >= static_cast<int>(index) || s.parent < -1) {
            throw WriteError("scene node \"" + s.name + "\" names a parent not listed before it");
        }
        if (s.motionKind < -kMotionSwing || s.motionKind > kMotionSwing) {
            throw WriteError("scene node \"" + s.name + "\" has an unknown motion");
        }
        // The name is stored up to its NUL and given back by its length up to the NUL.
        if (s.name.find('\0') != std::string::npos) {
            throw WriteError("a scene node name holds a NUL character");
        }
        auto* node = PoolAllocRecord<SceneNode>();
        if (!node) throw WriteError("out of memory for a scene node");
        std::memset(node, 0, sizeof(SceneNode));
        node->world = world_;
        // Appends to the world's doubly linked list. The conditional below yields the link itself,
        // the last node's next or, for the first node, the list head. Because the node is linked
        // before its name is allocated, it already belongs to the world if a later step throws.
        node->previous = world_->lastNode;
        (world_->lastNode ? world_->lastNode->next : world_->firstNode) = node;
        world_->lastNode = node;
        node->name = static_cast<char*>(PoolAlloc(static_cast<int32_t>(s.name.size()) + 1));
        if (!node->name) throw WriteError("out of memory for a scene node");
        std::memcpy(node->name, s.name.c_str(), s.name.size() + 1);
        node->properties = MakePropertyList(s.properties);
        SetIdentity(node->baseMatrix);
        std::memcpy(node->motionMatrix, s.placement, sizeof node->motionMatrix);
        // A starting value that ignores the parent; Insert ends by having the engine rebuild the
        // nodes.
        std::memcpy(node->worldMatrix, s.placement, sizeof node->worldMatrix);
        node->visible = s.visible ? 1 : 0;
        node->speed = s.speed;
        node->parameter = s.parameter;
        node->axis = {s.axis[0], s.axis[1], s.axis[2]};
        node->pivot = {s.pivot[0], s.pivot[1], s.pivot[2]};
        node->angle = s.angle;
        // Kinds 2 and -2 are both stored as -2, and for the positive one StartMotion is then
        // called, so that the engine itself sets the node going. Speed, axis, pivot and angle are
        // filled in before that call.
        node->motionKind = s.motionKind > 0 ? -s.motionKind : s.motionKind;
        if (s.motionKind > 0) StartMotion(node);
        // A false result is taken to mean that the chain of parents is too long. Nodes with parent
        // -1 skip the call.
        if (s.parent >= 0 && !SetNodeParent(node, nodes_[static_cast<size_t>(s.parent)], false)) {
            throw WriteError("scene node \"" + s.name + "\" is nested too deep");
        }
        nodes_.push_back(node);
    }

    void AddPolygon(size_t index) {
        const PolygonSpec& s = spec_.polygons[index];
        const std::string which = "polygon " + std::to_string(index);
        const auto n = static_cast<int32_t>(s.vertices.size());
        // Two vertices are allowed: they make a line, such as the sample world's patrol path. The
        // upper limit also guards the fixed arrays below.
        if (n < 2 || n > kMaxPolygonVertices) {
            throw WriteError(which + " has " + std::to_string(n) + " vertices, not 2 to 8");
        }
        // For both indices -1 means none. The owner is checked against the nodes built so far,
        // which is why Build adds all nodes before the first polygon.
        if (s.mapping < -1 || s.mapping >= static_cast<int>(mappings_.size()) || s.owner < -1 ||
            s.owner >= static_cast<int>(nodes_.size())) {
            throw WriteError(which + " names a mapping or scene node that is not there");
        }
        float x[kMaxPolygonVertices], y[kMaxPolygonVertices], z[kMaxPolygonVertices];
        float light[kMaxPolygonVertices];
        for (int32_t i = 0; i < n; ++i) {
            const PolygonVertexSpec& v = s.vertices[static_cast<size_t>(i)];
            x[i] = v.x;
            y[i] = v.y;
            z[i] = v.z;
            light[i] = v.light;
        }
        TextureMapping* mapping =
            s.mapping >= 0 ? mappings_[static_cast<size_t>(s.mapping)] : nullptr;
        // The polygon's own reference, which remains when Build gives up the creator's.
        if (mapping) ++mapping->references;
        // Made outside the tree; Insert places every polygon once all are made.
        WorldPolygon* polygon = CreateSplitPolygon(world_, -n, x, y, z, light, mapping);
        if (!polygon) throw WriteError(which + " is degenerate or not convex");
        polygon->properties = MakePropertyList(s.properties);
        polygon->flags = s.flags;
        // A see-through polygon gets -1 whatever the spec says. The sample's glass pane asks for
        // colour 100 and is stored with -1.
        polygon->colour = (s.flags & kPolygonSeeThrough) ? -1 : s.colour;
        polygon->lineColour = s.lineColour;
        // Must be set before Insert, which would otherwise take the polygon for a free one and
        // place it by coordinates that belong to its node.
        if (s.owner >= 0) SetPolygonOwner(polygon, nodes_[static_cast<size_t>(s.owner)], false);
    }

    // The root lies on the first free polygon's plane, centred on the free polygons; the
    // scene nodes' polygons go in as the engine rebuilds the nodes.
    void Insert() {
        BspNode* root = CreateBspNode();
        if (!root) throw WriteError("out of memory for the BSP");
        world_->root = root;
        // Stays in force when the world has no free polygon; the centre is then the origin.
        root->plane = {0, -1, 0, 0};
        Vec3 low{0, 0, 0};
        Vec3 high{0, 0, 0};
        bool first = true;
        for (WorldPolygon* p = world_->firstPolygon; p; p = p->next) {
            // Vertices of owned polygons are in their node's coordinates, so they say nothing
            // about the extent of the world.
            if (p->owner) continue;
            if (first) root->plane = p->worldPlane;
            for (int32_t i = 0; i < p->vertexCount; ++i) {
                const PolygonVertex& v = p->vertices[i];
                // The first vertex replaces both corners instead of being merged with the zeros
                // they start with. Otherwise the origin would count as a vertex: a world from x 30
                // to 50 would be centred on 25, not on 40.
                low = first
                          ? Vec3{v.x, v.y, v.z}
                          : Vec3{std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
                high = first ? Vec3{v.x, v.y, v.z}
                             : Vec3{std::max(high.x, v.x), std::max(high.y, v.y),
                                    std::max(high.z, v.z)};
                first = false;
            }
        }
        // The box starts as a single point. In the sample world the free polygons span x -20 to
        // 60, y -12 to 4 and z -20 to 20, so the centre is (20, -4, 0).
        root->sphereCentre = root->boxMin = root->boxMax = (low + high) * 0.5f;
        // A second pass, because the root's plane and centre must be settled before the first
        // polygon goes in.
        for (WorldPolygon* p = world_->firstPolygon; p; p = p->next) {
            if (!p->owner) InsertPolygon(root, p);
        }
        UpdateNodeTransforms(world_);
    }

    // Held by reference, so the spec must outlive the builder.
    const WorldSpec& spec_;
    WorldModel* world_ = nullptr;
    std::vector<std::unique_ptr<std::string>> textureNames_;
    std::vector<std::unique_ptr<Texture>> textures_;
    // Plain pointers into the world, for looking up spec indices; the world owns what they point
    // to.
    std::vector<TextureMapping*> mappings_;
    std::vector<SceneNode*> nodes_;
};

// Walks a finished world and emits each record through a PackedWriter. Records are told apart by
// their address, so neither the world nor the spec's instances may move or change during the walk.
// Lists are followed by recursion, which makes the nesting depth grow with the length of a list.
class SectionWriter {
  public:
    SectionWriter(PackedWriter& out, const WorldSpec& spec) : out_(out), spec_(spec) {}

    void Write(const WorldModel* world) {
        Nested(world, [&](const WorldModel& w) { WorldFields(w); });
    }

  private:
    // Introduces or refers back to a record; new records nest inside the one that introduces
    // them, and the reader follows no deeper than kMaxReferenceDepth.
    template <class T, class Fields>
    void Nested(const T* record, Fields&& fields) {
        out_.WriteReference(record, [&](const T& r) {
            // Each record introduced inside another adds a level, so a list costs one level per
            // entry. With three lights the world is at depth 1 and the lights at 2, 3 and 4, since
            // each is introduced through the previous one's next link. The link back to a light
            // already introduced becomes a mere reference, which is what ends the recursion.
            if (++depth_ > kMaxReferenceDepth) {
                throw WriteError("the world's records nest deeper than the reader follows");
            }
            fields(r);
            --depth_;
        });
    }

    void WorldFields(const WorldModel& w) {
        // Set first, because WorldLink, called from inside the records below, needs it.
        world_ = &w;
        out_.WritePropertyList(w.properties);
        Light(w.firstLight);
        // Normally a reference back, the whole list having been written through the first light.
        // The same holds for the last node and the last mapping.
        Light(w.lastLight);
        Node(w.firstNode);
        Node(w.lastNode);
        Node(w.moving);
        Mapping(w.firstMapping);
        Mapping(w.lastMapping);
        Bsp(w.root, 0);
        const VertexPool& pool = w.vertices;
        // The arrays below are written up to the entries in use, not up to the capacity, though
        // both numbers are stored.
        const auto n = static_cast<size_t>(pool.used);
        out_.WriteInt(pool.fragmentCount);
        out_.WriteInt(pool.used);
        out_.WriteInt(pool.capacity);
        out_.WriteIntArray(pool.buckets);
        out_.WriteInt(pool.freeHead);
        out_.WriteInt(pool.hashing);
        out_.WriteFloatArray({pool.x, n});
        out_.WriteFloatArray({pool.y, n});
        out_.WriteFloatArray({pool.z, n});
        out_.WriteIntArray({pool.back, n});
        out_.WriteIntArray({pool.next, n});
        out_.WriteIntArray({pool.references, n});
        // Instances come straight from the spec, as the builder puts none into the world. The
        // first and the last are written, and the neighbour links reach those between.
        Instance(spec_.instances.empty() ? nullptr : &spec_.instances.front());
        Instance(spec_.instances.empty() ? nullptr : &spec_.instances.back());
        // Polygons are written in place, not as references, so their number has to come before
        // them.
        int32_t count = 0;
        for (const WorldPolygon* p = w.firstPolygon; p; p = p->next)
            ++count;
        out_.WriteInt(count);
        for (const WorldPolygon* p = w.firstPolygon; p; p = p->next)
            PolygonFields(*p);
    }

    // Writes a reference back to the world. The empty function is enough because the world is
    // introduced before anything that links to it.
    void WorldLink() {
        Nested(world_, [](const WorldModel&) {});
    }

    void Light(const PointLight* light) {
        Nested(light, [&](const PointLight& l) {
            out_.WritePropertyList(l.properties);
            out_.WriteInt(l.fileValue);
            out_.WriteVector(l.position.x, l.position.y, l.position.z);
            out_.WriteFloat(l.intensity);
            out_.WriteFloat(l.factor);
            out_.WriteFloat(l.radius);
            out_.WriteInt(l.type);
            Light(l.previous);
            Light(l.next);
            WorldLink();
        });
    }

    void Mapping(const TextureMapping* mapping) {
        Nested(mapping, [&](const TextureMapping& m) {
            out_.WritePropertyList(m.properties);
            out_.WriteVector(m.origin.x, m.origin.y, m.origin.z);
            out_.WriteVector(m.uAxis.x, m.uAxis.y, m.uAxis.z);
            out_.WriteVector(m.vAxis.x, m.vAxis.y, m.vAxis.z);
            out_.WriteInt(m.uOffset);
            out_.WriteInt(m.vOffset);
            out_.WriteInt(m.texture ? m.texture->id : 0);
            Mapping(m.previous);
            Mapping(m.next);
            WorldLink();
        });
    }

    void Node(const SceneNode* node) {
        Nested(node, [&](const SceneNode& n) {
            out_.WritePropertyList(n.properties);
            out_.WriteString(n.name ? n.name : "");
            WorldLink();
            // The order of these nine links is part of the format. Each may introduce a whole
            // further node, so a node's own motion fields come after those of the nodes nested in
            // it: in the sample world the crate is written in full before the door's motion kind.
            for (const SceneNode* link :
                 {n.previous, n.next, n.parent, n.siblingPrevious, n.siblingNext, n.firstChild,
                  n.lastChild, n.movingPrevious, n.movingNext}) {
                Node(link);
            }
            out_.WriteInt(n.motionKind);
            out_.WriteFloat(n.speed);
            out_.WriteFloat(n.parameter);
            out_.WriteVector(n.axis.x, n.axis.y, n.axis.z);
            out_.WriteVector(n.pivot.x, n.pivot.y, n.pivot.z);
            out_.WriteFloat(n.angle);
            out_.WriteFloatArray(n.motionMatrix);
            out_.WriteFloatArray(n.worldMatrix);
            out_.WriteInt(n.visible);
        });
    }

    // Here depth is the level in the tree, counted from 0 at the root, and is checked apart from
    // depth_, which counts the nesting of all records.
    void Bsp(const BspNode* node, int32_t depth) {
        if (depth > kMaxBspDepth) throw WriteError("the BSP is deeper than the reader takes");
        Nested(node, [&](const BspNode& b) {
            const Plane& p = b.plane;
            for (float f : {p.a, p.b, p.c, p.d, b.sphereCentre.x, b.sphereCentre.y,
                            b.sphereCentre.z, b.sphereRadius, b.boxMin.x, b.boxMin.y, b.boxMin.z,
                            b.boxMax.x, b.boxMax.y, b.boxMax.z}) {
                out_.WriteFloat(f);
            }
            out_.WriteInt(b.fragmentCount);
            out_.WriteInt(b.occlusionWeight);
            Bsp(b.front, depth + 1);
            Bsp(b.back, depth + 1);
            // When the walk starts at the root the parent is already introduced, so this writes a
            // reference back, or null for the root itself.
            Bsp(b.parent, depth - 1);
        });
    }

    void Instance(const InstanceSpec* instance) {
        Nested(instance, [&](const InstanceSpec& s) {
            if (s.name.size() > kInstanceName) {
                throw WriteError("the instance name \"" + s.name + "\" is longer than 20");
            }
            // Recovers the index from the address. This works because every pointer passed in
            // comes from the spec's own vector; a copy of an instance would give a meaningless
            // index.
            const auto i = static_cast<size_t>(&s - spec_.instances.data());
            out_.WritePropertyList(s.properties);
            WorldLink();
            Instance(i > 0 ? &spec_.instances[i - 1] : nullptr);
            Instance(i + 1 < spec_.instances.size() ? &spec_.instances[i + 1] : nullptr);
            out_.WriteInt(static_cast<int32_t>(HashName(s.definition.c_str())));
            out_.WriteVector(s.x, s.y, s.z);
            out_.WriteVector(s.angleX, s.angleY, s.angleZ);
            out_.WriteFloat(s.time);
            // Zero-filled so that a short name is padded: five characters are followed by 15 zero
            // bytes.
            char name[kInstanceName] = {};
            std::memcpy(name, s.name.data(), s.name.size());
            out_.WriteBytes(name, kInstanceName);
        });
    }

    void PolygonFields(const WorldPolygon& p) {
        out_.WriteInt(p.vertexCount);
        out_.WritePropertyList(p.properties);
        // Reads the vertices as one run of floats, four to a vertex, so a quad gives 16.
        // PolygonVertex must therefore stay exactly four floats without padding.
        out_.WriteFloatArray(
            {reinterpret_cast<const float*>(p.vertices), static_cast<size_t>(4 * p.vertexCount)});
        // The local plane is stored, unlike the world plane from which Insert sets up the root.
        const Plane& plane = p.localPlane;
        out_.WriteFloatArray(std::initializer_list<float>{plane.a, plane.b, plane.c, plane.d});
        Mapping(p.mapping);
        out_.WriteInt(p.colour);
        out_.WriteInt(p.lineColour);
        out_.WriteInt(p.flags);
        Node(p.owner);
        int32_t fragments = 0;
        for (const PolygonFragment* f = p.firstFragment; f; f = f->polygonNext)
            ++fragments;
        out_.WriteInt(fragments);
        for (const PolygonFragment* f = p.firstFragment; f; f = f->polygonNext) {
            out_.WriteInt(f->cornerCount);
            // Corners are copied as raw memory, which makes the layout of FragmentCorner part of
            // the file format.
            out_.WriteBytes(f->corners,
                            sizeof(FragmentCorner) * static_cast<size_t>(f->cornerCount));
            // The tree was written from the root before any polygon, so a node of that tree
            // becomes a reference back and the depth of 0 has no effect.
            Bsp(f->node, 0);
            out_.WriteInt(f->backFacing);
            out_.WriteInt(f->stamp);
        }
    }

    PackedWriter& out_;
    const WorldSpec& spec_;
    const WorldModel* world_ = nullptr;
    int32_t depth_ = 0;
};

}  // namespace

// The builder is a named local so that the world lives until the writer is done. Output goes out
// while the walk proceeds, so an error midway can leave part of the section in the stream.
void WriteWorldSection(PackedWriter& out, const WorldSpec& spec) {
    WorldBuilder builder(spec);
    SectionWriter(out, spec).Write(builder.Build());
}

namespace {

struct Point {
    float x, y, z;
};

// A quad whose normal points toward the inside point, as the engine computes the normal.
PolygonSpec Quad(Point a, Point b, Point c, Point d, Point inside, int mapping, int32_t flags) {
    const Vec3 v0{a.x, a.y, a.z};
    const Vec3 v1{b.x, b.y, b.z};
    const Vec3 v2{c.x, c.y, c.z};
    // The normal is taken at b from the first three corners, so these must not lie on one line.
    const Vec3 normal = Cross(v2 - v1, v0 - v1);
    PolygonSpec p;
    std::vector<Point> corners{a, b, c, d};
    // A negative product means the normal points away from the inside point, and reversing the
    // corners turns it round. For room A's floor the normal is (0, -1600, 0) and the product
    // 12800, so the order stays; for the ceiling it is -12800 and the corners are reversed. A
    // point in the quad's own plane gives 0 and changes nothing.
    if (Dot(normal, Vec3{inside.x, inside.y, inside.z} - v0) < 0) {
        std::reverse(corners.begin(), corners.end());
    }
    for (const Point& q : corners)
        p.vertices.push_back({q.x, q.y, q.z, 0.5f});
    p.mapping = mapping;
    p.flags = flags;
    p.colour = 100;
    p.lineColour = 250;
    return p;
}

// The faces of a box from lo to hi, facing inward for a room or outward for a solid.
void AddBox(WorldSpec& world, Point lo, Point hi, bool room, int mapping, int owner) {
    const Point mid{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    // Gives Quad the point each face should look at. For a solid the middle is mirrored through
    // the face's centre to land outside: in a box from -2 to 2 the face at x = -2 looks toward x =
    // -4.
    auto toward = [&](Point on) {
        return room ? mid : Point{2 * on.x - mid.x, 2 * on.y - mid.y, 2 * on.z - mid.z};
    };
    // Corners run round each face, so the first and third are opposite and their average is the
    // centre. The direction of the run does not matter, since Quad corrects it.
    const Point faces[6][4] = {
        {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}},
        {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
        {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
        {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}},
        {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
    };
    for (const auto& f : faces) {
        const Point centre{(f[0].x + f[2].x) / 2, (f[0].y + f[2].y) / 2, (f[0].z + f[2].z) / 2};
        PolygonSpec p = Quad(f[0], f[1], f[2], f[3], toward(centre), mapping, 0);
        // An index into the world's nodes, or -1. With an owner, lo and hi are in that node's
        // coordinates.
        p.owner = owner;
        world.polygons.push_back(p);
    }
}

SceneNodeSpec NodeAt(const std::string& name, float x, float y, float z) {
    SceneNodeSpec n;
    n.name = name;
    // Elements 12 to 14 of the placement matrix hold the translation; the others keep the spec's
    // defaults.
    n.placement[12] = x;
    n.placement[13] = y;
    n.placement[14] = z;
    return n;
}

}  // namespace

WorldSpec MakeSampleWorld() {
    // Y grows downward, so the ceiling at -12 is above the floor at 4.
    constexpr float kCeiling = -12, kFloor = 4, kDoorTop = -6;
    WorldSpec w;
    w.properties = {{"name", "sample"}, {"gravity", "1"}};
    w.lights = {{0, -8, 0, 1.0f, 1.0f, 40, 1, 0, {{"colour", "white"}}},
                {40, -8, 0, 0.8f, 1.0f, 30, 2, 0, {}},
                {0, -8, 10, 0.5f, 2.0f, 20, 3, 7, {}}};
    MappingSpec wall;
    wall.texture = "wall";
    MappingSpec floor;
    floor.texture = "floor";
    floor.u[0] = 32;
    floor.v[0] = 0;
    floor.v[2] = 32;
    floor.uOffset = 0x80000;
    MappingSpec glass;
    glass.texture = "!glass";
    glass.properties = {{"animated", "1"}};
    // Polygons below name these by position: 0 wall, 1 floor, 2 glass.
    w.mappings = {wall, floor, glass};

    // Room A from x -20 to 20, room B from 20 to 60, joined by a doorway in the wall x = 20.
    const Point insideA{0, -4, 0}, insideB{40, -4, 0};
    for (const Point inside : {insideA, insideB}) {
        const float x0 = inside.x - 20, x1 = inside.x + 20;
        // The wall opposite the doorway: x = -20 in room A, x = 60 in room B.
        const float far = inside.x < 20 ? x0 : x1;
        w.polygons.push_back(Quad({x0, kFloor, -20}, {x1, kFloor, -20}, {x1, kFloor, 20},
                                  {x0, kFloor, 20}, inside, 1, inside.x < 20 ? 0x20 : 0));
        w.polygons.push_back(Quad({x0, kCeiling, -20}, {x1, kCeiling, -20}, {x1, kCeiling, 20},
                                  {x0, kCeiling, 20}, inside, 0, inside.x < 20 ? 0x40 : 0x04));
        w.polygons.push_back(Quad({far, kCeiling, -20}, {far, kFloor, -20}, {far, kFloor, 20},
                                  {far, kCeiling, 20}, inside, 0, 0));
        for (const float z : {-20.0f, 20.0f}) {
            w.polygons.push_back(Quad({x0, kCeiling, z}, {x1, kCeiling, z}, {x1, kFloor, z},
                                      {x0, kFloor, z}, inside, 0, 0));
        }
        // The wall with the doorway is made of three pieces, two beside the opening and one above
        // it, leaving z -4 to 4 and y -6 to 4 free. Both passes of the loop make them in the same
        // place, facing opposite ways, so each room has its own side.
        w.polygons.push_back(Quad({20, kCeiling, -20}, {20, kFloor, -20}, {20, kFloor, -4},
                                  {20, kCeiling, -4}, inside, 0, 0));
        w.polygons.push_back(Quad({20, kCeiling, 4}, {20, kFloor, 4}, {20, kFloor, 20},
                                  {20, kCeiling, 20}, inside, 0, 0));
        w.polygons.push_back(Quad({20, kCeiling, -4}, {20, kDoorTop, -4}, {20, kDoorTop, 4},
                                  {20, kCeiling, 4}, inside, 0, 0));
    }
    PolygonSpec pane = Quad({50, -10, -5}, {50, 2, -5}, {50, 2, 5}, {50, -10, 5}, insideB, 2,
                            kPolygonSeeThrough | kPolygonNotSolid);
    w.polygons.push_back(pane);
    PolygonSpec pad = Quad({30, 3.5f, -2}, {34, 3.5f, -2}, {34, 3.5f, 2}, {30, 3.5f, 2}, insideB, 1,
                           kPolygonTouchTrigger | kPolygonNotSolid);
    pad.properties = {{"trigger", "pad"}};
    w.polygons.push_back(pad);

    // The door slides up out of the doorway; its two faces are in its own coordinates.
    SceneNodeSpec door = NodeAt("door_1", 0, 0, 0);
    // Negative, so AddNode stores it without starting the motion. The axis below comes to -6 - 4 =
    // -10, the height of the doorway, and negative y is up.
    door.motionKind = -kMotionSlide;
    door.axis[1] = kDoorTop - kFloor;
    door.speed = 0.5f;
    door.properties = {{"sliding", "1"}};
    w.nodes.push_back(door);
    for (const Point inside : {insideA, insideB}) {
        PolygonSpec face = Quad({20, kDoorTop, -4}, {20, kFloor, -4}, {20, kFloor, 4},
                                {20, kDoorTop, 4}, inside, 0, 0);
        face.owner = 0;
        w.polygons.push_back(face);
    }

    // A crate standing on room A's floor, its damaged version hidden beside it.
    SceneNodeSpec crate = NodeAt("crate", 10, kFloor - 2, 10);
    crate.properties = {{"damaged", "crate_damaged"}};
    w.nodes.push_back(crate);
    SceneNodeSpec damaged = NodeAt("crate_damaged", 10, kFloor - 1, 10);
    damaged.visible = false;
    w.nodes.push_back(damaged);
    // The last arguments are node indices in the order of the pushes: door 0, crate 1, damaged
    // crate 2, then lid 3 and path 4. A node inserted earlier would shift them all. The crate's
    // origin is at y = 2 with half a height of 2, the damaged one's at 3 with 1, so both stand on
    // the floor at 4.
    AddBox(w, {-2, -2, -2}, {2, 2, 2}, false, 0, 1);
    AddBox(w, {-2, -1, -2}, {2, 1, 2}, false, 0, 2);

    // A lid turning on the crate, and a patrol path of one line.
    SceneNodeSpec lid = NodeAt("lid", 0, 0, 0);
    lid.parent = 1;
    // Positive, unlike the door's, so the lid is put in motion while the world is built. It turns
    // about the z axis through a top edge of the crate.
    lid.motionKind = kMotionSwing;
    lid.pivot[0] = -2;
    lid.pivot[1] = -2;
    lid.axis[2] = 1;
    lid.angle = 1.5f;
    lid.speed = 0.25f;
    w.nodes.push_back(lid);
    // In the lid's coordinates, half a unit above the crate's top at -2. The point at y = -10
    // makes it face up.
    PolygonSpec top = Quad({-2, -2.5f, -2}, {2, -2.5f, -2}, {2, -2.5f, 2}, {-2, -2.5f, 2},
                           {0, -10, 0}, 0, kPolygonNoDynamicLights);
    top.owner = 3;
    w.polygons.push_back(top);
    w.nodes.push_back(NodeAt("path_man", 0, 0, 0));
    w.nodes.back().properties = {{"object", "man"}};
    PolygonSpec path;
    // Built by hand because Quad needs four corners and a normal, which a line does not have.
    path.vertices = {{-10, 0, -10, 0.5f}, {10, 0, -10, 0.5f}};
    path.owner = 4;
    path.colour = 200;
    w.polygons.push_back(path);
    return w;
}
