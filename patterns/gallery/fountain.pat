// fountain.pat: a fountain of pellets under gravity. Every 4 frames two
// pellets leave the spout thrown up and out (b.vx, b.vy), fall under
// gravity (b.ay) to a terminal velocity (b.max_speed), and bounce once off
// the floor, losing half their speed, before they fall out of the field.
task fall(b) {
    b.ay = 0.12                       // gravity
    b.max_speed = 6.0                 // terminal velocity
    let bounced = 0
    while bounced == 0 {
        if b.y > 560.0 and b.vy > 0.0 {
            b.vy = -b.vy * 0.5        // the bounce
            bounced = 1
        }
        yield
    }
}

update {
    if frame % 4 == 0 {
        for side in 0..2 {
            let b = fire(400.0, 300.0, 0.0, 0.0, PELLET)
            let out = 1.0 + (frame % 60) * 0.05
            if side == 1 { out = -out }
            b.vx = out
            b.vy = -5.5 - (frame % 24) * 0.05
            spawn fall(b) on b
        }
    }
}
