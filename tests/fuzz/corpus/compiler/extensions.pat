// extensions.pat: every extension of the language once -- the player, aim,
// every bullet field read and assigned, alive, vanish, the standard set
// (change_speed, turn_to, turn_by, accelerate, home), print, bound tasks, task
// handles with stop and running, clear, count and a walk over the bullets.
let kept = 0
let t = 0
task steer(b) {
    change_speed(b, 0.5, 20)
    turn_to(b, aim(b.x, b.y), 10)
    turn_by(b, -540.0, 30)
    accelerate(b, 0.1, -0.1, 5)
    while true {
        home(b, 2.0)
        b.spin = 1.5
        b.accel = -0.01
        b.vx += 0.1
        b.vy -= 0.1
        b.ax = 0.01
        b.ay = b.ax
        b.max_speed = 4.0
        b.angle += b.spin
        b.speed *= 0.99
        b.look = (b.look + 1) % 10
        yield
    }
}
task idle(n: int) {
    while true {
        wait(n)
        print(n, count(), player_x, player_y)
    }
}
update {
    if frame % 10 == 0 {
        let b = fire(400.0, 200.0, 2.0, frame * 7.0, STAR)
        moveto(b, b.x + 1.0, b.y)
        sprite(b, 3)
        spawn steer(b) on b
        kept = b
        if running(t) == 0 { t = spawn idle(7) }
    }
    if frame % 25 == 0 and alive(kept) == 1 { vanish(kept) }
    if frame % 40 == 0 { stop(t) }
    for h in bullets {
        if h.y > 500.0 { vanish(h) }
    }
    if frame % 30 == 5 {
        let s = fire(200.0, 100.0, 1.5, aim(200.0, 100.0), KUNAI)
        s.hit = 10.0
        s.graze = s.hit + 20.0
        s.color = 0xFF40C0FF
        s.turned = 1
        let l = laser(400.0, 100.0, 90.0, 300.0, 8.0, 2, 20)
        l.spin = 0.5
        l.length += 10.0
        l.width = l.width * 1.5
        let o = loose_laser(100.0, 100.0, 3.0, 45.0, 60.0, 4.0, 3)
        spawn steer(o) on o
        let c = curvy_laser(700.0, 100.0, 2.0, 135.0, 32, 6.0, 5)
        c.spin = 1.0
        if alive(l) == 1 and c.length > 8.0 { vanish(o) }
    }
    if count() > 40 { clear(player_x, player_y, 50.0) }
    if frame % 90 == 89 { clear() }
}
