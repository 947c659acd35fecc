// words.pat: clearing and stopping -- clear, count, walks over the bullets,
// task handles with stop and running -- for the compiler's fuzz target.
let h = 0
let hs[4]
fn halt(t) { stop(t) }
task w(v: real) { while true { fire(v, 300.0, 1.0, v) yield } }
task once() { yield halt(h) fire(1.0, 1.0, 0.0, 0.0) }
task steer(b) { while running(h) == 1 { b.angle += 2.0 yield } }
update {
    if frame % 3 == 0 {
        let t = spawn w(real(frame) * 10.0)
        hs[frame % 4] = t
        h = spawn once()
    }
    for b in bullets {
        if count() < 50 { fire(b.x, b.y, 2.0, 90.0) }
        if b.x > 500.0 { vanish(b) continue }
        let u = spawn steer(b) on b
        if clear(b.x, b.y, 2.0) > 1 { break }
    }
    stop(hs[(frame + 1) % 4])
    stop(0)
    if running(hs[0]) + running(-1) > 0 and frame % 7 == 0 { clear() }
}
