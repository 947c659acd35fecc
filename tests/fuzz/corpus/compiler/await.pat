// await.pat: tasks that run other tasks in their own place -- awaits that
// end at once and ones that wait, nested, recursive, bound to a bullet, and
// stopped from outside -- for the compiler's fuzz target.
let chain = 0
let depth = 0
task burst(n, a: real) { repeat n { fire(400.0, 200.0, 2.0, a) a += 15.0 } }
task pause(k) { wait(k) }
task dive(n) {
    if n > 0 {
        depth += 1
        await dive(n - 1)
    } else {
        yield
    }
}
task steer(b) { repeat 20 { b.angle += 3.0 yield } }
task ring() {
    while true {
        await burst(8, real(frame))
        await pause(10)
        let b = fire(400.0, 200.0, 1.0, 90.0)
        await steer(b) on b
        await dive(frame % 5)
    }
}
task main() {
    chain = spawn ring()
    wait(120)
    if running(chain) == 1 { stop(chain) }
}
