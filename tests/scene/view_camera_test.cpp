// The view camera against camera_reference.py, which runs the same camera
// scripts with doubles: every set-up and view of the table is compared value
// by value (eye, target, up, far distance, ground points, visible box).
#include "scene/view_camera.h"

#include "core/geo.h"
#include "scene/fx_geometry.h"
#include "tests/support/python_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
CGeoPoint Geo(double latDegrees, double lonDegrees)
{
    return CGeoPoint(static_cast<i32>(std::lround(latDegrees * CGeoPoint::kUnitsPerDegree)),
                     static_cast<i32>(std::lround(lonDegrees * CGeoPoint::kUnitsPerDegree)));
}

CVector3 Scene(const CGeoPoint& p)
{
    return GeoPointToVector12(p);
}

CFixed Metres(double m)
{
    return CFixed(m / 4096.0);
}

double D(CFixed v)
{
    return v.ToDouble();
}

// Drives a camera and writes the same steps as a script for the reference.
class CameraScript
{
public:
    CameraScript& Distance(double metres)
    {
        const CFixed d = Metres(metres);
        camera.SetEyeDistance(d);
        return Add("dist", {d});
    }
    CameraScript& Vehicle(const CVector3& position, const CVector3& direction = CVector3())
    {
        camera.SetVehicle(position, direction);
        return Add("vehicle", {position.x, position.y, position.z, direction.x, direction.y, direction.z});
    }
    CameraScript& Follow(const CVector3& p)
    {
        camera.SetFollowPoint(p);
        return Add("follow", {p.x, p.y, p.z});
    }
    CameraScript& Following(u32 value)
    {
        camera.SetFollowing(value);
        return Flag("following", value);
    }
    CameraScript& Tracking(bool on)
    {
        camera.SetTracking(on);
        return Flag("tracking", on);
    }
    CameraScript& Heading(u32 source)
    {
        camera.SetHeadingSource(source);
        return Flag("heading", source);
    }
    CameraScript& Narrow(bool on)
    {
        camera.SetNarrowAngle(on);
        return Flag("narrow", on);
    }
    CameraScript& Setup2D(const CVector3& t)
    {
        camera.Setup2D(t);
        return Add("setup2d", {t.x, t.y, t.z});
    }
    CameraScript& Setup3D(const CVector3& t)
    {
        camera.Setup3D(t);
        return Add("setup3d", {t.x, t.y, t.z});
    }
    CameraScript& Reset()
    {
        camera.ResetGroundTarget();
        return Add("reset", {});
    }
    // SetupView, then the camera's state as the reference prints it.
    CameraScript& View(double aspect)
    {
        const CFixed a(aspect);
        const bool shown = camera.SetupView(a) != nullptr;
        Add("view", {a});
        text += "out;";
        std::vector<double> values;
        if (shown)
        {
            for (const CVector3* v : {&camera.GetEye(), &camera.GetTarget(), &camera.GetUp()})
                values.insert(values.end(), {D(v->x), D(v->y), D(v->z)});
            values.push_back(D(camera.GetFarDistance()));
            for (int i = 0; i < 4; i++)
            {
                const CVector3& g = camera.GetGroundPoints()[i];
                values.insert(values.end(), {D(g.x), D(g.y), D(g.z)});
            }
            values.insert(values.end(), {double(camera.GetVisibleMax().lat), double(camera.GetVisibleMax().lon),
                                         double(camera.GetVisibleMin().lat), double(camera.GetVisibleMin().lon)});
        }
        outputs.push_back(values);
        return *this;
    }

    CViewCamera camera;
    std::string text;
    std::vector<std::vector<double>> outputs;

private:
    CameraScript& Add(const char* name, std::initializer_list<CFixed> values)
    {
        text += name;
        for (CFixed v : values)
            text += " " + std::to_string(v.raw);
        text += ";";
        return *this;
    }
    CameraScript& Flag(const char* name, u32 value)
    {
        text += std::string(name) + " " + std::to_string(value) + ";";
        return *this;
    }
};

struct CameraCase
{
    const char* name;
    std::function<void(CameraScript&)> run;
};

const CGeoPoint kVienna = Geo(48.2082, 16.3738);
const CGeoPoint kSydney = Geo(-33.8688, 151.2093);
const CGeoPoint kQuito = Geo(0.0, -78.4678);  // on the equator
const CGeoPoint kTaveuni = Geo(-16.85, 179.999); // the 180-degree meridian

// Offsets a position by metres north and east (small distances).
CGeoPoint Offset(const CGeoPoint& p, double north, double east)
{
    const double lat = p.lat / double(CGeoPoint::kUnitsPerDegree);
    const double lon = p.lon / double(CGeoPoint::kUnitsPerDegree);
    const double perDegree = 6378137.0 * M_PI / 180.0;
    return Geo(lat + north / perDegree, lon + east / (perDegree * std::cos(lat * M_PI / 180.0)));
}

std::vector<CameraCase> Cases()
{
    std::vector<CameraCase> cases;
    // North-up views with no vehicle (the vehicle at zero), not following.
    for (const CGeoPoint& target : {kVienna, kSydney, kQuito})
    {
        cases.push_back({"north-up 2-D", [target](CameraScript& s) {
                             s.Distance(500).Following(0).Setup2D(Scene(target)).View(1.6).View(0.5);
                         }});
        cases.push_back({"north-up 2-D 20 km, not limited", [target](CameraScript& s) {
                             s.Distance(20000).Following(0).Setup2D(Scene(target)).View(1.6);
                         }});
        cases.push_back({"north-up 3-D 20 km, limited to 9000 m", [target](CameraScript& s) {
                             s.Distance(20000).Following(0).Setup3D(Scene(target)).View(1.6).View(0.5);
                         }});
        cases.push_back({"narrow 3-D 1200 m", [target](CameraScript& s) {
                             s.Distance(1200).Narrow(true).Following(0).Setup3D(Scene(target)).View(1.6);
                         }});
        // The vehicle's side is forward (heading source set, not following).
        cases.push_back({"vehicle forward 2-D", [target](CameraScript& s) {
                             s.Distance(800).Heading(1).Vehicle(Scene(Offset(target, 300, 400)));
                             s.Following(0).Setup2D(Scene(target)).View(1.6);
                         }});
        // Following and centred: the target moves ahead of the vehicle; the
        // second update turns smoothly.
        for (bool threeD : {false, true})
        {
            cases.push_back({"following and tracking", [target, threeD](CameraScript& s) {
                                 const CVector3 t = Scene(target);
                                 s.Distance(1500).Following(1).Tracking(true).Vehicle(Scene(Offset(target, -200, 0)));
                                 threeD ? s.Setup3D(t) : s.Setup2D(t);
                                 s.View(1.6);
                                 s.Vehicle(Scene(Offset(target, -150, -150)));
                                 threeD ? s.Setup3D(t) : s.Setup2D(t);
                                 s.View(1.6);
                             }});
        }
        // Following without centering looks from the vehicle past the
        // follow point, shifted forward.
        cases.push_back({"following, not tracking", [target](CameraScript& s) {
                             const CVector3 t = Scene(target);
                             s.Distance(1000).Following(1).Tracking(true).Vehicle(Scene(Offset(target, 0, -300)));
                             s.Follow(t).Setup2D(t).View(1.6);
                             s.Tracking(false).Reset().Setup2D(Scene(Offset(target, 500, 500))).View(1.6);
                         }});
        cases.push_back({"reset with no vehicle", [target](CameraScript& s) {
                             const CVector3 t = Scene(target);
                             s.Distance(1000).Following(1).Tracking(true).Follow(t).Setup3D(t).View(1.6);
                             s.Tracking(false).Vehicle(CVector3()).Reset();
                             s.Setup3D(Scene(Offset(target, -400, 250))).View(1.6);
                         }});
    }
    cases.push_back({"across the 180-degree meridian", [](CameraScript& s) {
                         s.Distance(20000).Following(0).Setup2D(Scene(kTaveuni)).View(1.6);
                     }});
    return cases;
}

double MaxDifference(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to)
{
    double worst = 0;
    for (size_t i = from; i < to; i++)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}
} // namespace

TEST(ViewCamera, MatchesTheDoublePrecisionReference)
{
    const std::string python = FindPython();
    if (python.empty())
        GTEST_SKIP() << "python3 is not available";
    const std::vector<CameraCase> cases = Cases();
    std::string input;
    std::vector<std::unique_ptr<CameraScript>> runs;
    for (const CameraCase& c : cases)
    {
        runs.push_back(std::make_unique<CameraScript>());
        c.run(*runs.back());
        input += runs.back()->text + "\n";
    }
    const std::vector<std::string> lines =
        RunPythonScript(python, VQ_SOURCE_DIR "/tests/scene/camera_reference.py", input);
    size_t line = 0;
    for (size_t k = 0; k < cases.size(); k++)
    {
        for (const std::vector<double>& got : runs[k]->outputs)
        {
            SCOPED_TRACE(testing::Message() << cases[k].name << " #" << k << ": " << runs[k]->text);
            ASSERT_LT(line, lines.size());
            const std::string& reference = lines[line++];
            if (got.empty())
            {
                EXPECT_EQ(reference, "none");
                continue;
            }
            std::istringstream in(reference);
            std::vector<double> want;
            for (double v; in >> v;)
                want.push_back(v);
            ASSERT_EQ(want.size(), got.size()) << reference;
            const double diffs[4] = {
                std::max(MaxDifference(got, want, 0, 6), MaxDifference(got, want, 10, 22)), // points
                MaxDifference(got, want, 6, 9),                                            // up
                MaxDifference(got, want, 9, 10),                                           // far
                MaxDifference(got, want, 22, 26),                                          // box
            };
            // 32.32 rounding against doubles: 2-D views agree within 2 cm;
            // 3-D views, whose far edge lies some 20 km from the eye, within
            // 0.3 m, since the up vector comes from a point only 10 m above
            // the target and carries 3e-5 of angle. A wrong sign or branch
            // moves points by hundreds of metres.
            EXPECT_LT(diffs[0] * 4096, 0.5);
            EXPECT_LT(diffs[1], 5e-5);
            EXPECT_LT(diffs[2] * 4096, 0.5);
            EXPECT_LE(diffs[3], 20.0) << "1/3,600,000 degree";
        }
    }
    EXPECT_EQ(line, lines.size());
}

namespace
{
struct Vec
{
    double x, y, z;
};
Vec ToVec(const CVector3& v)
{
    return {D(v.x), D(v.y), D(v.z)};
}
Vec Mirror(const Vec& v)
{
    return {v.x, -v.y, v.z};
}
double Dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Dist(const Vec& a, const Vec& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
// The unit vector toward the north pole along the ground at p.
Vec NorthAt(const CVector3& p)
{
    const Vec v = ToVec(p);
    const double len = std::sqrt(Dot(v, v));
    const Vec n = {v.x / len, v.y / len, v.z / len};
    Vec north = {-n.x * n.y, 1 - n.y * n.y, -n.z * n.y};
    const double nl = std::sqrt(Dot(north, north));
    return {north.x / nl, north.y / nl, north.z / nl};
}
CGeoPoint MirrorGeo(const CGeoPoint& p)
{
    return CGeoPoint(-p.lat, p.lon);
}

// One configuration placed at a target; north and east in metres mirror to
// south and east.
using Placement = std::function<void(CViewCamera&, const CGeoPoint& target, double northSign)>;
} // namespace

TEST(ViewCamera, EyeDistanceIsLimitedToNineKilometresIn3DOnly)
{
    CViewCamera camera;
    camera.SetEyeDistance(Metres(20000));
    camera.Setup2D(Scene(kVienna));
    EXPECT_EQ(camera.GetEyeDistance(), Metres(20000));
    EXPECT_NEAR(D(FxVec3Distance(camera.GetEye(), camera.GetTarget())) * 4096, 20000, 0.1);
    camera.Setup3D(Scene(kVienna));
    EXPECT_EQ(camera.GetEyeDistance().raw, 9437184000);
    EXPECT_NEAR(D(FxVec3Distance(camera.GetEye(), camera.GetTarget())) * 4096, 9000, 0.1); // FixedSqrt steps 6 cm
    camera.SetEyeDistance(Metres(1000));
    EXPECT_EQ(camera.GetEyeDistance(), Metres(1000));
}

TEST(ViewCamera, ThreeDEyeStandsBehindAndAboveTheTarget)
{
    CViewCamera camera;
    const double d = 1000;
    camera.SetEyeDistance(Metres(d));
    camera.SetFollowing(0);
    camera.Setup3D(Scene(kVienna));
    const Vec target = ToVec(camera.GetTarget());
    const Vec eye = ToVec(camera.GetEye());
    const Vec up = ToVec(camera.GetGroundVertical());
    const Vec rel = {(eye.x - target.x) * 4096, (eye.y - target.y) * 4096, (eye.z - target.z) * 4096};
    // 0.6 d above, 0.8 d to the south (north-up), to within the curvature.
    EXPECT_NEAR(Dot(rel, up), 0.6 * d, 0.5);
    EXPECT_NEAR(Dot(rel, NorthAt(camera.GetTarget())), -0.8 * d, 0.5);
    // The up vector leans toward the north, perpendicular to the sight line.
    const Vec cameraUp = ToVec(camera.GetUp());
    EXPECT_NEAR(Dot(cameraUp, NorthAt(camera.GetTarget())), 0.6, 1e-3);
    EXPECT_NEAR(Dot(cameraUp, rel), 0, 1e-3);
}

TEST(ViewCamera, NoVehicleWhileNotFollowingFacesNorthAndPutsTheVehicleThere)
{
    for (const CGeoPoint& place : {kVienna, kSydney, kQuito})
    {
        SCOPED_TRACE(place.lat);
        CViewCamera camera;
        camera.SetEyeDistance(Metres(500));
        camera.SetFollowing(0);
        camera.Setup2D(Scene(place));
        // The vehicle becomes the point of the polar axis in the target's
        // ground plane (far away on the equator, which counts as northern).
        const CVector3& vehicle = camera.GetVehiclePoint();
        EXPECT_EQ(vehicle.x.raw, 0);
        EXPECT_EQ(vehicle.z.raw, 0);
        EXPECT_EQ(vehicle.y.raw < 0, place.lat < 0);
        EXPECT_GT(Dot(ToVec(camera.GetUp()), NorthAt(camera.GetTarget())), 0.99999);
        EXPECT_EQ(camera.GetTarget(), Scene(place)) << "not following: no shift";
        EXPECT_NEAR(Dist(ToVec(camera.GetEye()), ToVec(Scene(place))) * 4096, 500, 0.05);
    }
}

// Mirrored across the equator a configuration gives the mirrored view; a
// north-up view faces north in both hemispheres.
TEST(ViewCamera, BothHemispheresGiveOneView)
{
    const Placement vehicleForward = [](CViewCamera& c, const CGeoPoint& t, double ns) {
        c.SetEyeDistance(Metres(800));
        c.SetHeadingSource(1);
        c.SetVehicle(Scene(Offset(t, ns * 300, 400)), CVector3());
        c.SetFollowing(0);
        c.Setup2D(Scene(t));
    };
    const auto following = [](bool threeD) -> Placement {
        return [threeD](CViewCamera& c, const CGeoPoint& t, double ns) {
            c.SetEyeDistance(Metres(2000));
            c.SetFollowing(1);
            for (double north : {200.0, 150.0}) // the eye 1 km south of the target
            {
                c.SetVehicle(Scene(Offset(t, ns * north, 100)), CVector3());
                threeD ? c.Setup3D(Scene(t)) : c.Setup2D(Scene(t));
            }
        };
    };
    const Placement notTracking = [](CViewCamera& c, const CGeoPoint& t, double ns) {
        c.SetEyeDistance(Metres(1000));
        c.SetFollowing(1);
        c.SetVehicle(Scene(Offset(t, ns * 100, -300)), CVector3());
        c.SetFollowPoint(Scene(t));
        c.Setup3D(Scene(t));
        c.SetTracking(false);
        c.ResetGroundTarget();
        c.Setup3D(Scene(Offset(t, ns * 500, 500)));
    };
    const Placement placements[] = {vehicleForward, following(false), following(true), notTracking};
    // Near the equator a 3-D eye can lie in the other hemisphere than its
    // target.
    for (const CGeoPoint& north : {kVienna, Geo(0.002, 16.3738)})
    {
        for (size_t i = 0; i < std::size(placements); i++)
        {
            SCOPED_TRACE(testing::Message() << "placement " << i << " at " << north.lat);
            CViewCamera n;
            CViewCamera s;
            placements[i](n, north, 1.0);
            placements[i](s, MirrorGeo(north), -1.0);
            ASSERT_NE(n.SetupView(CFixed(1.6)), nullptr);
            ASSERT_NE(s.SetupView(CFixed(1.6)), nullptr);
            const double tolerance = 0.5 / 4096;
            EXPECT_LT(Dist(ToVec(s.GetEye()), Mirror(ToVec(n.GetEye()))), tolerance);
            EXPECT_LT(Dist(ToVec(s.GetTarget()), Mirror(ToVec(n.GetTarget()))), tolerance);
            EXPECT_LT(Dist(ToVec(s.GetUp()), Mirror(ToVec(n.GetUp()))), 1e-4);
            // The mirror swaps left and right: compare the areas as sets.
            for (int k = 0; k < 4; k++)
            {
                double nearest = 1e9;
                for (int j = 0; j < 4; j++)
                    nearest = std::min(nearest, Dist(ToVec(s.GetGroundPoints()[k]), Mirror(ToVec(n.GetGroundPoints()[j]))));
                EXPECT_LT(nearest, tolerance) << "ground point " << k;
            }
        }
    }
}

// Dragging the map before the first fix resets the ground target with no
// vehicle: the view then faced south in the southern hemisphere.
TEST(ViewCamera, ResetWithNoVehicleFacesNorthInTheSouthToo)
{
    for (const CGeoPoint& place : {kVienna, kSydney})
    {
        SCOPED_TRACE(place.lat);
        for (bool threeD : {false, true})
        {
            CViewCamera camera;
            camera.SetEyeDistance(Metres(1000));
            camera.SetFollowing(1);
            camera.SetFollowPoint(Scene(place));
            threeD ? camera.Setup3D(Scene(place)) : camera.Setup2D(Scene(place));
            camera.SetTracking(false);
            camera.SetVehicle(CVector3(), CVector3());
            camera.ResetGroundTarget();
            const CVector3 centre = Scene(Offset(place, 300, -200));
            threeD ? camera.Setup3D(centre) : camera.Setup2D(centre);
            const Vec north = NorthAt(camera.GetTarget());
            const Vec shift = {D(camera.GetTarget().x - centre.x), D(camera.GetTarget().y - centre.y),
                               D(camera.GetTarget().z - centre.z)};
            EXPECT_GT(Dot(shift, north), 0) << "the target moves ahead, to the north";
            EXPECT_GT(Dot(ToVec(camera.GetUp()), north), threeD ? 0.5 : 0.999);
        }
    }
}

TEST(ViewCamera, AspectTableAppliesIn2DOnly)
{
    // The half width of the view at the target, from the left and right
    // corners: D tan(h / 2) with h = 45 degrees x aspect x factor.
    struct Case
    {
        double aspect;
        double factor;
    };
    const Case cases[] = {{1.6, 0.935}, {1.57, 0.939}, {1.3, 0.975}, {1.0, 1.0}, {0.7, 1.02}, {0.5, 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.aspect);
        CViewCamera camera;
        camera.SetEyeDistance(Metres(1000));
        camera.SetFollowing(0);
        camera.Setup2D(Scene(kVienna));
        ASSERT_NE(camera.SetupView(CFixed(c.aspect)), nullptr);
        const CVector3* corners = camera.GetViewCorners();
        const double halfWidth = Dist(ToVec(corners[0]), ToVec(corners[1])) / 2 * 4096;
        const double h = 45.0 * M_PI / 180.0 * c.aspect * c.factor;
        EXPECT_NEAR(halfWidth, 1000 * std::tan(h / 2), 0.05);
    }
}

// A zero aspect repeats the last one. Fed back corrected, it narrowed the
// 2-D view at every repetition (1.6 became 1.496, then 1.421, ...).
TEST(ViewCamera, ZeroAspectRepeatsTheLastViewWithoutNarrowing)
{
    CViewCamera camera;
    camera.SetEyeDistance(Metres(1000));
    camera.SetFollowing(0);
    EXPECT_EQ(camera.SetupView(CFixed(1.6)), nullptr) << "no eye yet";
    EXPECT_FALSE(camera.GetVisibleMax().IsSet());
    camera.Setup2D(Scene(kVienna));
    ASSERT_NE(camera.SetupView(CFixed(1.6)), nullptr);
    CVector3 first[4];
    std::copy(camera.GetGroundPoints(), camera.GetGroundPoints() + 4, first);
    for (int i = 0; i < 3; i++)
    {
        ASSERT_NE(camera.SetupView(CFixed()), nullptr);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(camera.GetGroundPoints()[k], first[k]);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(camera.GetPreviousGroundPoints()[k], first[k]);
    }
}

TEST(ViewCamera, VisibleBoxIncludesItsBorders)
{
    CViewCamera camera;
    camera.SetEyeDistance(Metres(1000));
    camera.SetFollowing(0);
    EXPECT_FALSE(camera.IsPointVisible(Scene(kVienna))) << "no box yet";
    camera.Setup2D(Scene(kVienna));
    ASSERT_NE(camera.SetupView(CFixed(1.6)), nullptr);
    const CGeoPoint max = camera.GetVisibleMax();
    const CGeoPoint min = camera.GetVisibleMin();
    EXPECT_LT(min.lat, kVienna.lat);
    EXPECT_GT(max.lat, kVienna.lat);
    EXPECT_LT(min.lon, kVienna.lon);
    EXPECT_GT(max.lon, kVienna.lon);
    // Each ground point converts to a point on the box's border.
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(camera.IsPointVisible(camera.GetGroundPoints()[k])) << k;
    EXPECT_TRUE(camera.IsPointVisible(Scene(kVienna)));
    EXPECT_FALSE(camera.IsPointVisible(Scene(Offset(kVienna, 2000, 0))));
    EXPECT_FALSE(camera.IsPointVisible(Scene(Offset(kVienna, 0, -2000))));
}

// A plain minimum and maximum made the box of a view across the 180-degree
// meridian span the whole Earth the other way round.
TEST(ViewCamera, VisibleBoxWrapsAcrossTheDateLine)
{
    CViewCamera camera;
    camera.SetEyeDistance(Metres(20000));
    camera.SetFollowing(0);
    camera.Setup2D(Scene(kTaveuni));
    ASSERT_NE(camera.SetupView(CFixed(1.6)), nullptr);
    EXPECT_GT(camera.GetVisibleMin().lon, camera.GetVisibleMax().lon) << "west edge east of the east edge";
    EXPECT_GT(camera.GetVisibleMin().lon, Geo(0, 179.7).lon);
    EXPECT_LT(camera.GetVisibleMax().lon, Geo(0, -179.7).lon);
    EXPECT_TRUE(camera.IsPointVisible(Scene(Offset(kTaveuni, 0, -3000))));
    EXPECT_TRUE(camera.IsPointVisible(Scene(Offset(kTaveuni, 0, 3000))));
    EXPECT_FALSE(camera.IsPointVisible(Scene(Geo(-16.85, 0.0))));
    EXPECT_FALSE(camera.IsPointVisible(Scene(Geo(-16.85, 170.0))));
}
