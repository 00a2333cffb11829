! Plans, executes and destroys FFTW3 transforms through the Fortran
! interface (dfftw_ and sfftw_) and prints every result bit for bit. Built
! twice: against the entry library and directly against FFTW3; the two
! outputs must be the same.
program fftw_fortran_program
  implicit none
  include 'fftw3.f'
  integer(8) :: plan
  integer :: n, i, status
  integer, parameter :: sizes(3) = [1, 7, 64]
  complex(8) :: a(64), b(64), c(3*16), d(3*16)
  real(8) :: r(30)
  complex(8) :: h(16)
  complex(4) :: fa(20), fb(20)
  integer :: dims(1), lens(1), istrides(1), ostrides(1), hn(1), his(1), hos(1)

  do n = 1, 64
    a(n) = cmplx(sin(0.37d0 * n), 0.25d0 * cos(1.3d0 * n), kind=8)
  end do

  do i = 1, 3
    n = sizes(i)
    call dfftw_plan_dft_1d(plan, n, a, b, FFTW_FORWARD, FFTW_ESTIMATE)
    call dfftw_execute_dft(plan, a, b)
    call show('dft_1d', b, n)
    call dfftw_destroy_plan(plan)
  end do

  call dfftw_plan_dft_2d(plan, 8, 6, a, b, FFTW_BACKWARD, FFTW_ESTIMATE)
  call dfftw_execute(plan)
  call show('dft_2d', b, 48)
  call dfftw_destroy_plan(plan)

  do n = 1, 30
    r(n) = cos(0.11d0 * n * n)
  end do
  call dfftw_plan_dft_r2c_1d(plan, 30, r, h, FFTW_ESTIMATE)
  call dfftw_execute_dft_r2c(plan, r, h)
  call show('r2c_1d', h, 16)
  call dfftw_destroy_plan(plan)

  do n = 1, 48
    c(n) = cmplx(cos(0.2d0 * n), sin(0.7d0 * n), kind=8)
  end do
  lens(1) = 16
  call dfftw_plan_many_dft(plan, 1, lens, 3, c, lens, 1, 16, d, lens, 1, 16, FFTW_FORWARD, FFTW_ESTIMATE)
  call dfftw_execute(plan)
  call show('many_dft', d, 48)
  call dfftw_destroy_plan(plan)

  dims(1) = 16; istrides(1) = 3; ostrides(1) = 3
  hn(1) = 3; his(1) = 1; hos(1) = 1
  call dfftw_plan_guru_dft(plan, 1, dims, istrides, ostrides, 1, hn, his, hos, c, d, FFTW_BACKWARD, &
                           FFTW_ESTIMATE)
  call dfftw_execute(plan)
  call show('guru_dft', d, 48)
  call dfftw_destroy_plan(plan)

  do n = 1, 20
    fa(n) = cmplx(sin(0.5 * n), cos(0.3 * n), kind=4)
  end do
  call sfftw_plan_dft_1d(plan, 20, fa, fb, FFTW_FORWARD, FFTW_ESTIMATE)
  call sfftw_execute(plan)
  do n = 1, 20
    write (*, '(A,1X,Z8.8,1X,Z8.8)') 'f dft_1d', transfer(real(fb(n)), 0_4), transfer(aimag(fb(n)), 0_4)
  end do
  call sfftw_destroy_plan(plan)

  call dfftw_import_system_wisdom(status)
  call dfftw_forget_wisdom()
  call dfftw_cleanup()
  call sfftw_cleanup()
  write (*, '(A)') 'done'

contains

  subroutine show(what, x, count)
    character(*), intent(in) :: what
    complex(8), intent(in) :: x(*)
    integer, intent(in) :: count
    integer :: k
    do k = 1, count
      write (*, '(A,1X,I0,1X,Z16.16,1X,Z16.16)') what, count, transfer(real(x(k)), 0_8), transfer(aimag(x(k)), 0_8)
    end do
  end subroutine show

end program fftw_fortran_program
