#pragma once
// The same scenes on three engines for peers_bench: this project's engine
// interface, Bullet's own dynamics world (also with its continuous collision
// detection) and ODE's QuickStep. Each keeps its own solver settings; the
// boxes, their friction, gravity and the step are the same for all.
#include <LinearMath/btTransform.h>

#include <memory>
#include <vector>

struct TBoxSpec {
    btVector3 size;  // full edge lengths
    float mass;      // 0: static
    btTransform pose = btTransform::getIdentity();
    btVector3 velocity{0, 0, 0};
    btVector3 omega{0, 0, 0};
    btVector3 torqueOnce{0, 0, 0};  // applied in the first step only
};

struct TPeerSettings {
    bool gravity = true;
    // Whether bodies may fall asleep, as each engine puts them to sleep.
    bool sleeping = true;
};

class TPeerEngine {
public:
    virtual ~TPeerEngine() = default;
    // Adds a box before the first step; boxes are numbered in the order they come.
    int Add(const TBoxSpec& box) {
        AddBox(box);
        m_sizes.push_back(box.size);
        return Count() - 1;
    }
    int Count() const { return int(m_sizes.size()); }
    const btVector3& Size(int box) const { return m_sizes[size_t(box)]; }
    // One step of 1/60 s.
    virtual void Step() = 0;
    virtual btTransform Pose(int box) const = 0;
    virtual btVector3 Velocity(int box) const = 0;
    virtual btVector3 Omega(int box) const = 0;

protected:
    virtual void AddBox(const TBoxSpec& box) = 0;

private:
    std::vector<btVector3> m_sizes;
};

enum class TPeer { Interface, InterfacePlain, Bullet, BulletCcd, Ode };
constexpr TPeer Peers[] = {TPeer::Interface, TPeer::InterfacePlain, TPeer::Bullet, TPeer::BulletCcd,
                           TPeer::Ode};

const char* PeerName(TPeer peer);
// A solid box's moments of inertia about its own axes.
btVector3 BoxInertia(const btVector3& size, btScalar mass);
std::unique_ptr<TPeerEngine> MakePeer(TPeer peer, const TPeerSettings& settings);
