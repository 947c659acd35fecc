// split.pat: bullets that split into rings. Every 30 frames a diamond is
// thrown toward the player; 45 frames later it bursts into a ring of 12
// pellets where it is (b.x, b.y) and vanishes. One that leaves the field
// or hits first never splits: its task is bound to it.
const PIECES = 12

task burst(b) {
    wait(45)
    let x = b.x
    let y = b.y
    let turn = b.angle
    for k in 0..PIECES {
        fire(x, y, 1.8, turn + k * 360.0 / PIECES, PELLET)
    }
    vanish(b)
}

update {
    if frame % 30 == 0 {
        let x = 150.0 + (frame / 30 % 6) * 100.0
        let b = fire(x, 40.0, 3.0, aim(x, 40.0) + rand(-20.0, 20.0), DIAMOND)
        spawn burst(b) on b
    }
}
