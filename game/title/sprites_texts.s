; The title screen's sprite objects: three drifting title sprites, each
; moving at its own speed until it leaves its range and deletes itself, and
; the menu texts, one object per menu entry, hidden until the background has
; slid in and drawn every frame after that.
;
; Each first handler sets its object up and goes on, in the same run, with
; the code of its steady handler. Handlers run with X = the record and
; 16-bit registers.

.p816
.smart +
.include "wram.inc"

; Services of the object system and cartridge data.
start_animation_TK        = $C62814
load_animation_frame_TK   = $C625EA
delete_object_TK          = $C60B0B
title_menu_items          = $C54FC2     ; rows of 8 bytes: script, x, y, (unused)

sprite_1_animation        = $C54C24
sprite_2_animation        = $C54C45
sprite_3_animation        = $C54C86

sprite_params             = $0520       ; +$0E/+$0F of the title sprites
text_params               = $0030       ; +$0E/+$0F of the menu texts
text_attr                 = $0008       ; +$1E (+$1F = 0) of the menu texts
sprite_x_limit            = $0120       ; right of the screen
sprite_2_x_limit          = $FFE0       ; x = -32

.segment "AT_C54CA2"

; sub_C54CA2: set-up of title sprite 1 at (32, 32), then its first step.
        .a16
        .i16
sub_C54CA2_TK:
        rep #$20
        lda #$0020
        sta obj_x_pixel,x
        lda #$0020
        sta obj_y_pixel,x
        lda #sprite_params
        sta obj_sprite_params,x
        lda #$0000
        sta obj_attr,x
        lda #.loword(sprite_1_animation)
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation_TK          ; @mx M0X0
        rep #$20
        lda #.loword(bank_C5_4CD4)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4CD4
        sta obj_handler+2,x

.segment "AT_C54CD4"

; bank_C5_4CD4: sprite 1 moves 1/8 pixel to the right; gone once its x is
; $0120 or more (never while negative). Drawn in every run, the deleting
; one included.
        .a16
        .i16
bank_C5_4CD4:
        rep #$20
        clc
        lda obj_x,x
        adc #$0020
        sta obj_x,x
        lda #$0000
        adc obj_x+2,x                   ; the carry, 16 bits wide into +$12/+$13
        sta obj_x+2,x
        lda obj_x_pixel,x
        bmi @draw
        cmp #sprite_x_limit
        bcc @draw
        jsl delete_object_TK            ; @mx M0X0
@draw:  jsl load_animation_frame_TK
        rtl

.segment "AT_C54D0E"

; sub_C54D0E: set-up of title sprite 2 at (288, 80), then its first step.
        .a16
        .i16
sub_C54D0E_TK:
        rep #$20
        lda #$0120
        sta obj_x_pixel,x
        lda #$0050
        sta obj_y_pixel,x
        lda #sprite_params
        sta obj_sprite_params,x
        lda #$0000
        sta obj_attr,x
        lda #.loword(sprite_2_animation)
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation_TK          ; @mx M0X0
        rep #$20
        lda #.loword(bank_C5_4D40)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4D40
        sta obj_handler+2,x

.segment "AT_C54D40"

; bank_C5_4D40: sprite 2 moves 3/8 pixel to the left (-$000060 on the
; 24-bit x); gone once its x is negative and below -32 (never while it is
; not negative). Drawn in every run, the deleting one included.
        .a16
        .i16
bank_C5_4D40:
        rep #$20
        clc
        lda obj_x,x
        adc #$FFA0
        sta obj_x,x
        lda #$00FF
        adc obj_x+2,x                   ; 16 bits wide: a carry reaches +$13
        sta obj_x+2,x
        lda obj_x_pixel,x
        bpl @draw
        cmp #sprite_2_x_limit
        bcs @draw
        jsl delete_object_TK            ; @mx M0X0
@draw:  jsl load_animation_frame_TK
        rtl

.segment "AT_C54D7A"

; sub_C54D7A: set-up of title sprite 3 at (80, 112), then its first step.
        .a16
        .i16
sub_C54D7A_TK:
        rep #$20
        lda #$0050
        sta obj_x_pixel,x
        lda #$0070
        sta obj_y_pixel,x
        lda #sprite_params
        sta obj_sprite_params,x
        lda #$0000
        sta obj_attr,x
        lda #.loword(sprite_3_animation)
        sta far_ptr_50
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation_TK          ; @mx M0X0
        rep #$20
        lda #.loword(bank_C5_4DAC)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4DAC
        sta obj_handler+2,x

.segment "AT_C54DAC"

; bank_C5_4DAC: sprite 3 moves 1/16 pixel to the right; gone once its x is
; $0120 or more, unsigned. Drawn in every run, the deleting one included.
        .a16
        .i16
bank_C5_4DAC:
        rep #$20
        clc
        lda obj_x,x
        adc #$0010
        sta obj_x,x
        lda obj_x+2,x
        adc #$0000
        sta obj_x+2,x
        lda obj_x_pixel,x
        cmp #sprite_x_limit
        bcc @draw
        jsl delete_object_TK            ; @mx M0X0
@draw:  jsl load_animation_frame_TK
        rtl

.segment "AT_C54DEF"

; title_text_object: set-up of a menu text from its row of
; title_menu_items (byte offset in +$20, set by its creator): the
; animation script, x and y; then the first wait test. new_object_handler
; serves as the long pointer to the rows.
        .a16
        .i16
title_text_object_TK:
        rep #$20
        lda #.loword(title_menu_items)
        sta new_object_handler
        sep #$20
        lda #^title_menu_items
        sta new_object_handler+2
        rep #$20
        lda #text_params
        sta obj_sprite_params,x
        lda #text_attr
        sta obj_attr,x
        ldy title_text_row,x
        lda [new_object_handler],y      ; the script, in this bank
        sta far_ptr_50
        iny
        iny
        lda [new_object_handler],y
        sta obj_x_pixel,x
        iny
        iny
        lda [new_object_handler],y
        sta obj_y_pixel,x
        sep #$20
        phk
        pla
        sta far_ptr_50+2
        jsl start_animation_TK          ; @mx M0X0
        rep #$20
        lda #.loword(bank_C5_4E31)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4E31
        sta obj_handler+2,x

.segment "AT_C54E31"

; bank_C5_4E31: the wait: nothing drawn until title_slide_pos_b is 0. Then
; the draw is the handler and draws at once, the accumulator still 8 bits
; wide.
        .a16
        .i16
bank_C5_4E31:
        rep #$20
        lda f:title_slide_pos_b
        beq @shown
        rtl
@shown: lda #.loword(bank_C5_4E45)
        sta obj_handler,x
        sep #$20
        lda #^bank_C5_4E45
        sta obj_handler+2,x

; bank_C5_4E45: the draw, every frame once shown (entered with a 16-bit
; accumulator; reached from the wait with an 8-bit one).
bank_C5_4E45:
        jsl load_animation_frame_TK

; bank_C5_4E49: the return the menu text's code ends with; the cursor's
; waiting states end through it too.
bank_C5_4E49:
        rtl
