-- spawn.lua: the interpreter benchmark's spawning pattern (see spawn.lsa) in
-- Lua, with the test bed's host functions and bullet pool written in Lua too:
-- the same generator, first-fit allocation with a free-slot hint, the same
-- motion, culling and collision counting. Prints the seconds spent in update
-- (the script with its host calls), the seconds of the whole frames, the live
-- bullets and the collision counts.
local frames = tonumber(arg[1]) or 2000
local cos, sin, sqrt = math.cos, math.sin, math.sqrt

local state = 12345
local function randr(a, b)
    if a > b then a, b = b, a end
    state = (state * 214013 + 2531011) % 4294967296
    local t = (state - state % 65536) / 65536
    return a + t * 65537 / 4294967296 * (b - a)
end

-- The pool, as parallel arrays indexed by slot.
local bx, by, bdx, bdy, bspeed, bactive, bsemi, bsprite = {}, {}, {}, {}, {}, {}, {}, {}
local top, hint = 0, 1
local collisions, semis = 0, 0
local playerX, playerY = 400, 400

local function CreateBullet(angle, speed, y, x)
    local slot = hint
    while slot <= top and bactive[slot] == 1 do slot = slot + 1 end
    if slot > top then top = slot end
    hint = slot
    bactive[slot], bx[slot], by[slot] = 1, x, y
    bdx[slot], bdy[slot], bspeed[slot] = cos(angle), sin(angle), speed
    bsprite[slot], bsemi[slot] = 1, 1
    return slot
end

local function SetBulletPropi(slot, property, value)
    if slot > top or slot < 1 then error("slot out of the pool") end
    if property == 3 and bactive[slot] == 1 then bsprite[slot] = value end
end

local function UpdateBullets()
    for i = 1, top do
        if bactive[i] == 1 then
            local x = bx[i] - bspeed[i] * bdx[i]
            local y = by[i] - bspeed[i] * bdy[i]
            bx[i], by[i] = x, y
            if x < -10 or x > 810 or y < -10 or y > 610 then bactive[i] = 0 end
            local d = sqrt((x - playerX) * (x - playerX) + (y - playerY) * (y - playerY))
            if d < 6 then
                bactive[i] = 0
                collisions = collisions + 1
            elseif d < 16 and bsemi[i] == 1 then
                semis = semis + 1
                bsemi[i] = 0
            end
            if bactive[i] == 0 and i < hint then hint = i end
        end
    end
end

local turn = 0.0
local function update()
    turn = turn + 0.05
    local angle = turn
    for k = 16, 1, -1 do
        local speed = randr(1.0, 3.0)
        local slot = CreateBullet(angle, speed, 300.0, 400.0)
        SetBulletPropi(slot, 3, k)
        angle = angle + 0.39269908169872414
    end
end

local script, start = 0.0, os.clock()
for _ = 1, frames do
    local t = os.clock()
    update()
    script = script + (os.clock() - t)
    UpdateBullets()
end
local total = os.clock() - start
local live = 0
for i = 1, top do live = live + bactive[i] end
print(string.format("%.6f %.6f %d %d %d", script, total, live, collisions, semis))
