#!/usr/bin/env python3
"""The view camera in double precision, as the reference of view_camera_test.cpp.

Reads camera scripts on standard input, one per line: commands separated by
';', each a name and its numbers. Vectors and scalars are given as raw 32.32
values (value * 2^32) in scene units (metres / 4096), exactly as the C++ test
hands them to the camera:

  dist R             eye distance
  vehicle x y z dx dy dz   vehicle position and direction point
  follow x y z       follow point
  following F        the view's following value
  tracking B         centering flag
  heading H          heading source
  narrow B           30-degree field of view
  setup2d x y z      Setup2D with the target point
  setup3d x y z      Setup3D with the target point
  reset              ResetGroundTarget
  view A             SetupView with the aspect
  out                prints one line: eye, target, up (3 each), far distance,
                     the four ground points (3 each) in scene units, then the
                     visible box: max lat, max lon, min lat, min lon in
                     1/3,600,000 degree; or "none" when SetupView gave none

The geometry is the camera's own (forward, target shift, eye, up, ground
area, box), computed with doubles and the library's math functions, apart
from the 32.32 code under test.
"""
import math
import sys

S = 2.0 ** 32
R = 6378137.0
LIMIT_3D = 9437184000 / S
HALF_TURN = 180 * 3600000


def add(a, b):
    return [a[i] + b[i] for i in range(3)]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def scale(a, s):
    return [c * s for c in a]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def length(a):
    return math.sqrt(dot(a, a))


def unit(a):
    n = length(a)
    return [0.0, 0.0, 0.0] if n == 0 else scale(a, 1 / n)


def is_zero(a):
    return all(c == 0 for c in a)


def is_zero_xy(a):
    return a[0] == 0 and a[1] == 0


def divide(a, b):
    # 32.32 division saturates at +-2^31 when the divisor is zero.
    if b == 0:
        return 0.0 if a == 0 else math.copysign(2.0 ** 31, a)
    return a / b


def plane_of(normal, point):
    n = unit(normal)
    return n, -dot(n, point)


def ray_plane(plane, direction, origin):
    n, d = plane
    direction = unit(direction)
    t = divide(-(dot(n, origin) + d), dot(n, direction))
    return add(origin, scale(direction, t))


def ray_sphere(centre, radius, direction, origin):
    direction = unit(direction)
    rel = sub(origin, centre)
    a = dot(direction, direction)
    b = 2 * dot(direction, rel)
    c = dot(rel, rel) - radius * radius
    disc = b * b - 4 * a * c
    if a == 0 or disc < 0:
        return []
    root = math.sqrt(disc)
    small, large = (-b - root) / (2 * a), (-b + root) / (2 * a)
    first, second = (large, small) if large >= 0 else (small, large)
    return [add(origin, scale(direction, first)), add(origin, scale(direction, second))]


def ray_sphere_nearest(centre, radius, direction, origin, reference):
    hits = ray_sphere(centre, radius, direction, origin)
    if not hits:
        return [0.0, 0.0, 0.0]
    return hits[1] if length(sub(hits[1], reference)) < length(sub(hits[0], reference)) else hits[0]


def geo_units(p):
    """Scene point to (lat, lon) in 1/3,600,000 degree, as VectorToGeoPoint."""
    m = scale(p, 4096)
    lat = math.degrees(math.asin(max(-1.0, min(1.0, m[1] / R))))
    lon = math.degrees(math.atan2(-m[2], m[0]))
    return math.floor(lat * 3600000), math.floor(lon * 3600000)


ASPECTS = [(1.57, 0.935), (1.5, 0.939), (1.4, 0.95), (1.21, 0.975), (1.15, 0.98), (1.1, 0.985),
           (0.8, 1.0), (0.6, 1.02)]


def float32(x):
    import struct
    return struct.unpack('f', struct.pack('f', x))[0]


class Camera:
    def __init__(self):
        z = [0.0, 0.0, 0.0]
        self.heading = 0
        self.tracking = 1
        self.eye, self.target, self.up = z, z, z
        self.plane = (z, 0.0)
        self.vehicle, self.follow, self.direction = z, z, z
        self.look, self.heading_point = z, z
        self.distance = 0.0
        self.mode = 0
        self.far = 0.0
        self.forward, self.unit_forward = z, z
        self.following = 0
        self.narrow = 0
        self.ground = [z, z, z, z]
        self.box = None
        self.last_aspect = 1.0

    def eye_distance(self):
        return min(self.distance, LIMIT_3D) if self.mode == 1 else self.distance

    def north_point(self):
        return ray_plane(self.plane, [0.0, 1.0, 0.0], [0.0, 0.0, 0.0])

    def tan_tilt(self):
        return math.tan(math.radians((30 if self.narrow else 45) * 8 / 19))

    def place_target(self, t):
        self.plane = plane_of(t, t)
        self.target = t
        south = t[1] < 0
        d = self.eye_distance()
        north = self.north_point()

        def move(forward, shift):
            step = scale(unit(forward), shift)
            return sub(t, step) if south else add(t, step)

        if self.following == 0:
            if is_zero(self.vehicle):
                self.vehicle = north
                forward = sub(north, t)
            elif self.heading == 0:
                forward = sub(north, t)
            else:
                forward = sub(t, self.vehicle) if south else sub(self.vehicle, t)
        elif not self.tracking:
            if is_zero_xy(self.look):
                if is_zero(self.vehicle):
                    self.vehicle = north
                forward = sub(north, t)
            else:
                forward = sub(self.heading_point, self.look) if south else sub(self.look, self.heading_point)
                self.target = move(forward, d * self.tan_tilt())
        else:
            if is_zero(self.vehicle):
                forward = sub(north, t)
            else:
                forward = sub(t, self.vehicle) if south else sub(self.vehicle, t)
            if not is_zero_xy(forward) and not is_zero_xy(self.forward):
                forward = add(unit(forward), scale(unit(self.forward), 1 / 3))
            self.target = move(forward, d * (self.tan_tilt() if self.mode == 0 else 15 / 41))
        self.forward = forward

    def setup2d(self, t):
        self.mode = 0
        self.place_target(t)
        self.unit_forward = unit(self.forward)
        n, pd = self.plane
        self.eye = scale(n, self.eye_distance() - pd)
        self.up = scale(self.unit_forward, -1) if t[1] < 0 else self.unit_forward

    def setup3d(self, t):
        self.mode = 1
        self.place_target(t)
        self.unit_forward = unit(self.forward)
        d = self.eye_distance()
        back = self.unit_forward if t[1] < 0 else scale(self.unit_forward, -1)
        p = add(self.target, scale(back, 0.8 * d))
        hits = ray_sphere(self.target, d, p, p)
        self.eye = hits[0] if hits else p
        probe = add(self.target, scale(unit(self.target), 10 / 4096))
        middle = scale(add(self.eye, self.target), 0.5)
        sight = plane_of(sub(self.target, self.eye), middle)
        x = ray_plane(sight, sub(probe, self.eye), self.eye)
        self.up = unit(sub(x, middle))

    def reset(self):
        self.heading_point = self.follow
        if not is_zero_xy(self.vehicle):
            self.look = self.vehicle
            return
        north = self.north_point()
        if self.plane[0][1] < 0:
            self.look = add(self.heading_point, sub(self.heading_point, north))
        else:
            self.look = north

    def view(self, aspect):
        if is_zero_xy(self.eye):
            return False
        if aspect == 0:
            aspect = self.last_aspect
        self.last_aspect = aspect
        factor = 1.0
        if self.mode == 0:
            for above, f in ASPECTS:
                if aspect > float32(above):
                    factor = f
                    break
        corrected = aspect * factor
        fov = math.radians(30 if self.narrow else 45)
        h = fov * corrected
        e = 43 / S
        n = self.plane[0]
        if self.mode == 1:
            foot = ray_plane(self.plane, self.eye, [0.0, 0.0, 0.0])
            height = length(sub(self.eye, foot))
            g = length(sub(self.target, foot))
            sight = length(sub(self.eye, self.target))
            if g > sight:
                g, sight = sight, g
            alpha = math.asin(g / sight)
            s_near = height / math.cos(alpha - fov / 2)
            s_far = height / math.cos(alpha + fov / 2)
            line = sub(foot, self.target)
            p_near = ray_sphere_nearest(self.eye, s_near, line, self.target, self.target)
            p_far = ray_sphere_nearest(self.eye, s_far, line, self.target, self.target)
            side = cross(n, self.up)
            reach = add(self.eye, scale(unit(sub(p_far, self.eye)), 2 * self.eye_distance()))
            g2 = ray_plane(self.plane, reach, [0.0, 0.0, 0.0])
            self.far = length(sub(g2, self.eye))
            w_near = s_near * math.tan(h / 2)
            w_far = length(sub(p_far, self.eye)) * math.tan(h / 2)
            a = add(p_near, scale(side, w_near))
            d = sub(p_near, scale(side, w_near))
            b = add(g2, scale(side, w_far))
            c = sub(g2, scale(side, w_far))
            m_near = scale(sub(d, a), e)
            m_far = scale(sub(c, b), e)
            self.ground = [sub(a, m_near), sub(b, m_far), add(c, m_far), add(d, m_near)]
        else:
            sight = length(sub(self.eye, self.target))
            vertical = ray_sphere(self.eye, sight / math.cos(fov / 2), self.up, self.target)
            side = cross(n, self.up)
            horizontal = ray_sphere(self.eye, sight / math.cos(h / 2), side, self.target)
            if len(vertical) != 2 or len(horizontal) != 2:
                return False
            half = scale(sub(vertical[0], vertical[1]), 0.5)
            left, right = horizontal
            corners = [add(left, half), add(right, half), sub(right, half), sub(left, half)]
            margin = scale(sub(right, left), e)
            self.ground = [sub(corners[0], margin), add(corners[1], margin), add(corners[2], margin),
                           sub(corners[3], margin)]
            self.far = 2 * self.eye_distance()
        points = [geo_units(p) for p in self.ground]
        lats = [p[0] for p in points]
        lons = [p[1] for p in points]
        west, east = min(lons), max(lons)
        if east - west > HALF_TURN:
            shifted = [v + 2 * HALF_TURN if v < 0 else v for v in lons]
            if max(shifted) - min(shifted) < east - west:
                west, east = min(shifted), max(shifted)
                west = west - 2 * HALF_TURN if west > HALF_TURN else west
                east = east - 2 * HALF_TURN if east > HALF_TURN else east
        self.box = (max(lats), east, min(lats), west)
        return True


def run(line):
    cam = Camera()
    shown = True
    out = []
    for command in line.split(';'):
        words = command.split()
        if not words:
            continue
        name, args = words[0], [int(w) / S for w in words[1:]]
        if name == 'dist':
            cam.distance = args[0]
        elif name == 'vehicle':
            cam.vehicle, cam.direction = args[0:3], args[3:6]
        elif name == 'follow':
            cam.follow = args
        elif name == 'following':
            cam.following = int(words[1])
        elif name == 'tracking':
            cam.tracking = int(words[1])
        elif name == 'heading':
            cam.heading = int(words[1])
        elif name == 'narrow':
            cam.narrow = int(words[1])
        elif name == 'setup2d':
            cam.setup2d(args)
        elif name == 'setup3d':
            cam.setup3d(args)
        elif name == 'reset':
            cam.reset()
        elif name == 'view':
            shown = cam.view(args[0])
        elif name == 'out':
            if not shown:
                out.append('none')
                continue
            values = cam.eye + cam.target + cam.up + [cam.far] + sum(cam.ground, []) + list(cam.box)
            out.append(' '.join(repr(float(v)) for v in values))
        else:
            raise SystemExit('unknown command ' + name)
    return out


for text in sys.stdin:
    for result in run(text):
        print(result)
