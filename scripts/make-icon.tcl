# Draws Kelvo's icon (a stopwatch face) and writes resources/icon.png and the Apple
# icon file resources/icon.icns made from it. Run: scripts/headless.sh wish scripts/make-icon.tcl
package require Tk
wm withdraw .

set out [file join [file dirname [info script]] .. resources]

proc mix {a b t} { expr {$a + ($b - $a) * $t} }
proc clamp01 {x} { expr {$x < 0 ? 0.0 : ($x > 1 ? 1.0 : $x)} }

# Coverage of a pixel by a shape whose signed distance (negative inside) is d, in pixels.
proc cover {d} { clamp01 [expr {0.5 - $d}] }

proc seg_dist {px py ax ay bx by} {
    set dx [expr {$bx - $ax}]; set dy [expr {$by - $ay}]
    set t [expr {(($px - $ax) * $dx + ($py - $ay) * $dy) / ($dx * $dx + $dy * $dy)}]
    set t [clamp01 $t]
    expr {hypot($px - ($ax + $t * $dx), $py - ($ay + $t * $dy))}
}

proc render {size} {
    set img [image create photo -width $size -height $size]
    set s [expr {$size / 256.0}]
    set cx [expr {128 * $s}]; set cy [expr {140 * $s}]
    set r [expr {100 * $s}]
    set rows {}
    for {set y 0} {$y < $size} {incr y} {
        set row {}
        for {set x 0} {$x < $size} {incr x} {
            set px [expr {$x + 0.5}]; set py [expr {$y + 0.5}]
            set d [expr {hypot($px - $cx, $py - $cy)}]
            # Transparent background, dark ring, warm face.
            set c {0 0 0 0}
            set ring [cover [expr {$d - $r}]]
            set face [cover [expr {$d - ($r - 12 * $s)}]]
            # Crown and button on top.
            set crown [cover [expr {max(abs($px - $cx) - 14 * $s, abs($py - 30 * $s) - 10 * $s)}]]
            set stem [cover [expr {max(abs($px - $cx) - 6 * $s, abs($py - 44 * $s) - 8 * $s)}]]
            set body [expr {max($ring, max($crown, $stem))}]
            set cr 38; set cg 52; set cb 71
            set fr 250; set fg 243; set fb 230
            # Hands: minute hand up, second hand towards two o'clock, in red.
            set hand1 [cover [expr {[seg_dist $px $py $cx $cy $cx [expr {$cy - 70 * $s}]] - 6 * $s}]]
            set hx [expr {$cx + 60 * $s * cos(-0.5)}]; set hy [expr {$cy + 60 * $s * sin(-0.5)}]
            set hand2 [cover [expr {[seg_dist $px $py $cx $cy $hx $hy] - 4 * $s}]]
            set hub [cover [expr {$d - 10 * $s}]]
            # Twelve ticks on the face.
            set tick 0.0
            set a [expr {atan2($py - $cy, $px - $cx)}]
            set step [expr {acos(-1) / 6}]
            set near [expr {round($a / $step) * $step}]
            set tx [expr {$cx + cos($near) * ($r - 26 * $s)}]; set ty [expr {$cy + sin($near) * ($r - 26 * $s)}]
            set ux [expr {$cx + cos($near) * ($r - 40 * $s)}]; set uy [expr {$cy + sin($near) * ($r - 40 * $s)}]
            set tick [cover [expr {[seg_dist $px $py $tx $ty $ux $uy] - 3 * $s}]]
            # Compose: face over ring, then ticks and hands.
            set red [mix $cr $fr $face]; set grn [mix $cg $fg $face]; set blu [mix $cb $fb $face]
            set red [mix $red $cr $tick]; set grn [mix $grn $cg $tick]; set blu [mix $blu $cb $tick]
            set red [mix $red $cr $hand1]; set grn [mix $grn $cg $hand1]; set blu [mix $blu $cb $hand1]
            set k [expr {max($hand2, $hub)}]
            set red [mix $red 214 $k]; set grn [mix $grn 64 $k]; set blu [mix $blu 52 $k]
            set alpha [expr {round(255 * $body)}]
            lappend row [format "#%02x%02x%02x" [expr {round($red)}] [expr {round($grn)}] [expr {round($blu)}]]
            lappend alphas($y) $alpha
        }
        lappend rows $row
    }
    $img put $rows
    for {set y 0} {$y < $size} {incr y} {
        set x 0
        foreach alpha $alphas($y) { $img transparency set $x $y [expr {$alpha < 128}]; incr x }
    }
    return $img
}

proc png_bytes {img} {
    set tmp [file join [file dirname [info script]] .. resources .icon_tmp.png]
    $img write $tmp -format png
    set f [open $tmp rb]; set data [read $f]; close $f
    file delete $tmp
    return $data
}

set big [render 256]
$big write [file join $out icon.png] -format png
set small [render 128]

# Apple icon file: "icns", total length, then typed PNG entries (ic07 = 128 px, ic08 = 256 px).
set body ""
foreach {type img} [list ic07 $small ic08 $big] {
    set data [png_bytes $img]
    append body $type [binary format I [expr {8 + [string length $data]}]] $data
}
set f [open [file join $out icon.icns] wb]
puts -nonewline $f "icns[binary format I [expr {8 + [string length $body]}]]$body"
close $f
exit 0
