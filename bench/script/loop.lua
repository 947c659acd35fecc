-- loop.lua: the interpreter benchmark's tight loop (see loop.lsa): counter,
-- real accumulate, compare, branch. Prints the seconds the loop took.
local n = tonumber(arg[1]) or 50000000
local start = os.clock()
local i, acc = 0, 0.0
while i ~= n do
    i = i + 1
    acc = acc + 0.5
end
local seconds = os.clock() - start
assert(acc == n * 0.5)
print(string.format("%.6f", seconds))
