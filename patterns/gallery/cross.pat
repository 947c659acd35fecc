// cross.pat: a turning cross of straight lasers. Every four seconds four
// lasers 10 wide stand out from the centre, each a quarter turn from the
// next; for their first second they only warn (thin, faint, harmless),
// then they fire and the cross turns, a little faster each time, for two
// seconds, and goes. As each cross fires, a ring of pellets leaves its
// centre.
let turn = 0.0

fn arm(a: real) { return laser(400.0, 260.0, a, 480.0, 10.0, HALO, 60) }

task cross(start: real, speed: real) {
    let a = arm(start)
    let b = arm(start + 90.0)
    let c = arm(start + 180.0)
    let d = arm(start + 270.0)
    wait(60)
    for k in 0..24 {
        fire(400.0, 260.0, 1.5, start + k * 15.0, PELLET)
    }
    a.spin = speed
    b.spin = speed
    c.spin = speed
    d.spin = speed
    wait(120)
    vanish(a)
    vanish(b)
    vanish(c)
    vanish(d)
}

update {
    if frame % 240 == 0 {
        spawn cross(turn, 0.4 + frame / 240 % 4 * 0.15)
        turn += 22.5
    }
}
