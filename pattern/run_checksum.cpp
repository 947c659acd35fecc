// run_checksum.cpp: the run's checksum in the order run_checksum.h gives.
// Needs the world's and the machine's public readers only.
#include "pattern/run_checksum.h"

#include <cstring>

namespace {

// FNV-1a over the bytes of one number at a time.
class Hasher {
public:
    template <class T>
    void Add(T v) {
        unsigned char bytes[sizeof(T)];
        memcpy(bytes, &v, sizeof(T));
        hash_ = Fnv1a64(bytes, sizeof(T), hash_);
    }
    void Add(const ScriptValue& v) {
        Add(v.Bits());
        Add(v.isReal);
    }
    uint64_t hash() const { return hash_; }

private:
    uint64_t hash_ = kFnvOffsetBasis;
};

// A motion's counts and parts, in the order bullets and lasers both give
// them (a laser's maxSpeed follows; a bullet's is not summed).
void AddMotion(Hasher& h, const BulletMotion& m) {
    for (int32_t v : {m.accelFrames, m.spinFrames, m.componentFrames}) h.Add(v);
    for (double v : {m.accel, m.speedLimit, m.spin, m.vx, m.vy, m.ax, m.ay}) h.Add(v);
}

}  // namespace

uint64_t Fnv1a64(const void* data, size_t size, uint64_t hash) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

RunCounts CountsOf(const PatternRun& run) {
    const BulletWorld& w = run.world();
    return {run.frame(), run.LiveBullets(), w.collisionCount, w.semiCollisionCount};
}

uint64_t RunChecksum(const PatternRun& run) {
    const BulletWorld& w = run.world();
    const ScriptMachine& m = run.machine();
    Hasher h;
    h.Add(run.frame());
    h.Add(w.bulletPoolTop);
    h.Add(run.LiveBullets());
    h.Add(w.collisionCount);
    h.Add(w.semiCollisionCount);
    h.Add(w.motionCount());
    const PlayerPose player = run.player();
    h.Add(player.pos.x);
    h.Add(player.pos.y);
    h.Add(player.angle);
    h.Add(static_cast<int32_t>(run.stopped()));

    w.ForEachActive([&](int32_t slot, const Bullet& b) {
        h.Add(slot);
        h.Add(w.Generation(slot));
        h.Add(b.x);
        h.Add(b.y);
        h.Add(b.dirX);
        h.Add(b.dirY);
        h.Add(b.speed);
        h.Add(b.semiCollidable);
        h.Add(b.spriteIndex);
        h.Add(b.color);
        // Bit 0: motion follows, bit 1: a shape follows after it; a bullet
        // with neither adds the 0 it always added.
        const bool hasMotion = w.HasMotion(slot), hasShape = w.HasShape(slot);
        h.Add(static_cast<int32_t>(hasMotion | hasShape << 1));
        if (hasShape) {
            const BulletShape shape = w.ShapeOf(slot);
            h.Add(shape.hit);
            h.Add(shape.graze);
            h.Add(shape.turned);
        }
        if (hasMotion) AddMotion(h, *w.FindMotion(slot));
    });

    // The lasers, only when there are some (a run without them sums as it
    // always did).
    const LaserWorld& lasers = w.lasers();
    if (lasers.LiveCount() > 0) {
        h.Add(lasers.LiveCount());
        h.Add(lasers.lastPlayer().x);
        h.Add(lasers.lastPlayer().y);
        lasers.ForEachLive([&](int32_t slot, const Laser& l) {
            h.Add(slot);
            h.Add(lasers.Generation(slot));
            for (double v : {l.x, l.y, l.dirX, l.dirY, l.speed, l.length, l.width}) h.Add(v);
            for (int32_t v : {l.kind, l.look, l.warn, l.warning, l.semiCollidable, l.touching,
                              l.nodes, l.hasMotion})
                h.Add(v);
            AddMotion(h, l.motion);
            h.Add(l.motion.maxSpeed);
            h.Add(lasers.BodyCount(slot));
            for (int32_t i = 0; i < lasers.BodyCount(slot); i++) {
                h.Add(lasers.BodyNode(slot, i).x);
                h.Add(lasers.BodyNode(slot, i).y);
            }
        });
    }

    const ScriptTables& t = m.tables;
    for (const ScriptValue& v : t.intRegisters) h.Add(v);
    for (const ScriptValue& v : t.realRegisters) h.Add(v);
    const int32_t intSize = t.MemorySize(false), realSize = t.MemorySize(true);
    h.Add(intSize);
    h.Add(realSize);
    for (int32_t cell = 0; cell < intSize; cell++)
        h.Add(cell < kMemoryCells ? t.intMemory[cell] : t.intExtension.cells[cell - kMemoryCells]);
    for (int32_t cell = 0; cell < realSize; cell++)
        h.Add(cell < kMemoryCells ? t.realMemory[cell]
                                  : t.realExtension.cells[cell - kMemoryCells]);
    const ArgumentQueue& q = t.argumentQueue;
    h.Add(q.head);
    h.Add(q.tail);
    for (int32_t i = q.head; i <= q.tail && i < kArgumentQueueSize; i++)
        if (i >= 0) h.Add(q.items[i]);
    h.Add(m.random.state);
    return h.hash();
}
