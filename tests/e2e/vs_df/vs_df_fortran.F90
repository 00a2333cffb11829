! Random streams, distributions, data fitting and summary statistics called
! from Fortran through libwox_rt.so.2 into the computing stand-in back end,
! the way a Fortran program calls them: every argument by reference (file
! names with their hidden lengths), results checked against values computed
! here. Every INTEGER the entries read ends a page that is followed by an
! inaccessible one, so an entry that reads beyond it faults.
!
! Built as the variants lp64 and layer64 of tests/e2e/README.md:
! WOX_E2E_INT = 4 for the default (LP64) layer, 8 for a run under
! WOX_INTERFACE_LAYER=ILP64. The codes are those of the stand-in
! (sdf_codes.h).
program wox_vs_df_fortran
  use, intrinsic :: iso_c_binding
  implicit none

  integer, parameter :: ik = WOX_E2E_INT
  integer(ik), parameter :: no_hint = 0, pp_linear = 2, pp_default = 0, no_bc = 0, no_ic = 0, &
                            pp_spline = 0, method_std = 0, interp = 1, method_pp = 1, rng_method = 0, &
                            ss_rows = 1
  integer(4), parameter :: brng_mcg31 = int(z'100000'), ss_ed_mean = 1, ss_ed_variance = 2, ss_method_fast = 1
  integer(8), parameter :: ss_mean = 1, ss_variance = 2, mcg31_a = 48271, mcg31_m = 2147483647
  real(8), parameter :: two_pi = 6.283185307179586476925286766559d0

  interface
    function defined_in_entry_library(name) bind(C, name='wox_e2e_defined_in_entry_library')
      import :: c_char, c_int
      character(kind=c_char), intent(in) :: name(*)
      integer(c_int) :: defined_in_entry_library
    end function
    function guarded_integer(value, size) bind(C, name='wox_e2e_guarded_integer')
      import :: c_int32_t, c_int64_t, c_ptr
      integer(c_int64_t), value :: value
      integer(c_int32_t), value :: size
      type(c_ptr) :: guarded_integer
    end function
    ! With an interface only to pass a null address for the last hint,
    ! which the entry reads as 0.
    function dfdnewtask1d(task, nx, x, xhint, ny, y, yhint) bind(C, name='dfdnewtask1d_')
      import :: c_int, c_int64_t, c_double, c_ptr, ik
      integer(c_int64_t) :: task
      integer(ik) :: nx, xhint, ny
      real(c_double) :: x(*), y(*)
      type(c_ptr), value :: yhint
      integer(c_int) :: dfdnewtask1d
    end function
    ! Upper-case forms.
    function construct_upper(task, format, method) bind(C, name='DFDCONSTRUCT1D_')
      import :: c_int, c_int64_t, ik
      integer(c_int64_t) :: task
      integer(ik) :: format, method
      integer(c_int) :: construct_upper
    end function
    function compute_upper(task, estimates, method) bind(C, name='VSLDSSCOMPUTE_')
      import :: c_int, c_int64_t
      integer(c_int64_t) :: task, estimates
      integer(c_int) :: method, compute_upper
    end function
    ! With an interface only to pass null weights and indices.
    function vsldssnewtask(task, p, n, storage, x, weights, indices) bind(C, name='vsldssnewtask_')
      import :: c_int, c_int64_t, c_double, c_ptr, ik
      integer(c_int64_t) :: task
      integer(ik) :: p, n, storage
      real(c_double) :: x(*)
      type(c_ptr), value :: weights, indices
      integer(c_int) :: vsldssnewtask
    end function
    function getpid() bind(C, name='getpid')
      import :: c_int
      integer(c_int) :: getpid
    end function
  end interface

  integer(4), external :: dfdeditppspline1d, dfdinterpolate1d, dfdintegrate1d, dfdeletetask
  integer(4), external :: vslnewstream, vslnewstreamex, vslcopystream, vslskipaheadstream, vslsavestreamf, &
                          vslloadstreamf, vsldeletestream, vdrnguniform, vdrnggaussian, virnguniform
  integer(4), external :: vsldssedittask, vslssdeletetask
  integer :: failures = 0

  print '(a, i0, a/)', 'Statistics and data fitting through libwox_rt.so.2 (Fortran, ', 8 * ik, '-bit integers)'
  call expect_defined('vslnewstream_')
  call expect_defined('vdrnggaussian_')
  call expect_defined('dfdnewtask1d_')
  call expect_defined('DFDCONSTRUCT1D_')
  call expect_defined('VSLDSSCOMPUTE_')
  call streams()
  call data_fitting()
  call summary_statistics()

  if (failures /= 0) then
    print '(/i0, a)', failures, ' results differ from the reference answers'
    stop 1
  end if
  print '(/a)', 'all results agree with the reference answers'

contains

  ! A fresh guarded INTEGER holding value.
  function guarded(value) result(p)
    integer(ik), intent(in) :: value
    integer(ik), pointer :: p
    call c_f_pointer(guarded_integer(int(value, c_int64_t), int(ik, c_int32_t)), p)
  end function

  ! A fresh guarded 4-byte INTEGER, whatever the default kind.
  function guarded4(value) result(p)
    integer(4), intent(in) :: value
    integer(4), pointer :: p
    call c_f_pointer(guarded_integer(int(value, c_int64_t), 4_c_int32_t), p)
  end function

  subroutine expect_defined(name)
    character(*), intent(in) :: name
    if (defined_in_entry_library(name // c_null_char) == 0) failures = failures + 1
  end subroutine

  subroutine expect_status(what, status)
    character(*), intent(in) :: what
    integer(4), intent(in) :: status
    if (status == 0) then
      print '(a34, a, i0)', what, ' status ', status
    else
      print '(a34, a, i0, a)', what, ' status ', status, '   WRONG'
      failures = failures + 1
    end if
  end subroutine

  subroutine expect_close(what, got, want, tolerance)
    character(*), intent(in) :: what
    real(8), intent(in) :: got(:), want(:), tolerance
    integer :: i
    do i = 1, size(want)
      if (abs(got(i) - want(i)) <= tolerance * (1 + abs(want(i)))) then
        print '(a26, a, i0, a, f16.9, a, f16.9)', what, ' [', i, ']', got(i), '  reference', want(i)
      else
        print '(a26, a, i0, a, f16.9, a, f16.9, a)', what, ' [', i, ']', got(i), '  reference', want(i), '   WRONG'
        failures = failures + 1
      end if
    end do
  end subroutine

  ! The documented generator: the next uniform value of a state.
  real(8) function reference_uniform(state)
    integer(8), intent(inout) :: state
    state = mod(state * mcg31_a, mcg31_m)
    reference_uniform = real(state, 8) / real(mcg31_m, 8)
  end function

  subroutine expect_handles_cleared(what, handles)
    character(*), intent(in) :: what
    integer(c_int64_t), intent(in) :: handles(:)
    if (any(handles /= 0)) then
      print '(a, a)', what, ' left a handle   WRONG'
      failures = failures + 1
    end if
  end subroutine

  subroutine streams()
    integer, parameter :: n = 6
    integer(c_int64_t) :: seeded = 0, from_array = 0, copy = 0, loaded = 0
    integer(4) :: params(1) = [20231], integers(n)
    integer(8) :: state, skip_state, skip = 1000
    real(8) :: got(n), want(n), after_save(n), u1, u2
    character(len=64) :: file
    integer :: i, unit
    logical :: wrong

    state = 20231
    call expect_status('vslnewstream_', vslnewstream(seeded, guarded4(brng_mcg31), guarded(20231_ik)))
    call expect_status('vslnewstreamex_', vslnewstreamex(from_array, guarded4(brng_mcg31), guarded4(1), params))

    ! Both streams give the same uniform values.
    call expect_status('vdrnguniform_', vdrnguniform(guarded(rng_method), seeded, guarded(int(n, ik)), got, 2d0, 5d0))
    do i = 1, n
      want(i) = 2 + 3 * reference_uniform(state)
    end do
    call expect_close('uniform (vslnewstream_)', got, want, 1d-15)
    call expect_status('vdrnguniform_', &
      vdrnguniform(guarded(rng_method), from_array, guarded(int(n, ik)), got, 2d0, 5d0))
    call expect_close('uniform (vslnewstreamex_)', got, want, 1d-15)

    ! Gaussian values from the stream and from its copy.
    call expect_status('vslcopystream_', vslcopystream(copy, seeded))
    call expect_status('vdrnggaussian_', &
      vdrnggaussian(guarded(rng_method), seeded, guarded(int(n, ik)), got, 1d0, 0.5d0))
    do i = 1, n
      u1 = reference_uniform(state)
      u2 = reference_uniform(state)
      want(i) = 1 + 0.5d0 * sqrt(-2 * log(u1)) * cos(two_pi * u2)
    end do
    call expect_close('gaussian', got, want, 1d-12)
    call expect_status('vdrnggaussian_', &
      vdrnggaussian(guarded(rng_method), copy, guarded(int(n, ik)), got, 1d0, 0.5d0))
    call expect_close('gaussian (copy)', got, want, 1d-12)

    ! Skipping ahead: from_array is n values in; skip 1000 more.
    skip_state = 20231
    do i = 1, n + 1000
      u1 = reference_uniform(skip_state)
    end do
    call expect_status('vslskipaheadstream_', vslskipaheadstream(from_array, skip))
    call expect_status('vdrnguniform_', &
      vdrnguniform(guarded(rng_method), from_array, guarded(int(n, ik)), got, 0d0, 1d0))
    do i = 1, n
      want(i) = reference_uniform(skip_state)
    end do
    call expect_close('uniform after skip-ahead', got, want, 1d-15)

    call expect_status('virnguniform_', &
      virnguniform(guarded(rng_method), seeded, guarded(int(n, ik)), integers, guarded4(10), guarded4(20)))
    do i = 1, n
      want(i) = 10 + floor(10 * reference_uniform(state))
    end do
    wrong = any(integers /= nint(want))
    print '(a26, 6i4, a, 6i4, a)', 'integer uniform', integers, '  reference', nint(want), merge('   WRONG', '        ', wrong)
    if (wrong) failures = failures + 1

    ! Save (the name with its trailing blanks and hidden length), draw, load
    ! and draw the same values again.
    write (file, '(a, i0, a)') 'vs_df_f_', getpid(), '.stream'
    call expect_status('vslsavestreamf_', vslsavestreamf(seeded, file))
    call expect_status('vdrnguniform_', &
      vdrnguniform(guarded(rng_method), seeded, guarded(int(n, ik)), after_save, 0d0, 1d0))
    call expect_status('vslloadstreamf_', vslloadstreamf(loaded, file))
    call expect_status('vdrnguniform_', &
      vdrnguniform(guarded(rng_method), loaded, guarded(int(n, ik)), got, 0d0, 1d0))
    call expect_close('uniform after loading', got, after_save, 0d0)
    open (newunit=unit, file=trim(file), status='old')
    close (unit, status='delete')

    call expect_status('vsldeletestream_', vsldeletestream(seeded))
    call expect_status('vsldeletestream_', vsldeletestream(from_array))
    call expect_status('vsldeletestream_', vsldeletestream(copy))
    call expect_status('vsldeletestream_', vsldeletestream(loaded))
    call expect_handles_cleared('vsldeletestream_', [seeded, from_array, copy, loaded])
  end subroutine

  subroutine summary_statistics()
    integer, parameter :: p = 3, n = 5
    ! Column i holds the n observations of variable i.
    real(8), parameter :: x(n, p) = reshape([1d0, 2d0, 3d0, 4d0, 5d0, 2d0, 4d0, 4d0, 4d0, 6d0, &
                                             -1d0, 0.5d0, 3d0, 7d0, -2d0], [n, p])
    real(8) :: mean(p), variance(p), want_mean(p), want_variance(p)
    integer(c_int64_t) :: task = 0, estimates = ior(ss_mean, ss_variance)
    integer :: i

    call expect_status('vsldssnewtask_', vsldssnewtask(task, guarded(int(p, ik)), guarded(int(n, ik)), &
                                                       guarded(ss_rows), x, c_null_ptr, c_null_ptr))
    call expect_status('vsldssedittask_', vsldssedittask(task, guarded4(ss_ed_mean), mean))
    call expect_status('vsldssedittask_', vsldssedittask(task, guarded4(ss_ed_variance), variance))
    call expect_status('VSLDSSCOMPUTE_', compute_upper(task, estimates, guarded4(ss_method_fast)))
    do i = 1, p
      want_mean(i) = sum(x(:, i)) / n
      want_variance(i) = sum((x(:, i) - want_mean(i))**2) / (n - 1)
    end do
    call expect_close('mean', mean, want_mean, 1d-14)
    call expect_close('variance', variance, want_variance, 1d-14)
    call expect_status('vslssdeletetask_', vslssdeletetask(task))
    call expect_handles_cleared('vslssdeletetask_', [task])
  end subroutine

  subroutine data_fitting()
    integer, parameter :: nx = 5, nsite = 5, nlim = 3
    real(8), parameter :: x(nx) = [0d0, 1d0, 3d0, 4d0, 6d0], y(nx) = [1d0, 3d0, 2d0, 5d0, 4d0]
    real(8), parameter :: site(nsite) = [0.5d0, 2d0, 3.5d0, 5d0, 6d0]
    real(8), parameter :: llim(nlim) = [0d0, 0.5d0, 2d0], rlim(nlim) = [6d0, 3.5d0, 5d0]
    real(8) :: coefficients(2 * (nx - 1)), r(2 * nsite), want(2 * nsite), bc(1), ic(1), datahint(1)
    real(8) :: slope, lo, hi, total
    integer(ik) :: dorder(2) = [1, 1], cell(nsite)
    integer(c_int64_t) :: task = 0
    integer :: i, j

    call expect_status('dfdnewtask1d_', &
      dfdnewtask1d(task, guarded(int(nx, ik)), x, guarded(no_hint), guarded(1_ik), y, c_null_ptr))
    call expect_status('dfdeditppspline1d_', &
      dfdeditppspline1d(task, guarded(pp_linear), guarded(pp_default), guarded(no_bc), bc, guarded(no_ic), ic, &
                        coefficients, guarded(no_hint)))
    call expect_status('DFDCONSTRUCT1D_', construct_upper(task, guarded(pp_spline), guarded(method_std)))

    ! Values and first derivatives at the sites, and their cells.
    call expect_status('dfdinterpolate1d_', &
      dfdinterpolate1d(task, guarded(interp), guarded(method_pp), guarded(int(nsite, ik)), site, guarded(no_hint), &
                       guarded(2_ik), dorder, datahint, r, guarded(no_hint), cell))
    do j = 1, nsite
      i = 1
      do while (i + 1 < nx .and. site(j) >= x(i + 1))
        i = i + 1
      end do
      slope = (y(i + 1) - y(i)) / (x(i + 1) - x(i))
      want(2 * j - 1) = y(i) + slope * (site(j) - x(i))
      want(2 * j) = slope
      if (cell(j) /= i) then
        print '(a, f6.2, a, i0, a, i0, a)', 'cell of site ', site(j), ': ', cell(j), ', reference ', i, '   WRONG'
        failures = failures + 1
      end if
    end do
    call expect_close('interpolation', r, want, 1d-14)

    ! Integrals: trapezoids of the piecewise linear function.
    call expect_status('dfdintegrate1d_', &
      dfdintegrate1d(task, guarded(method_pp), guarded(int(nlim, ik)), llim, guarded(no_hint), rlim, &
                     guarded(no_hint), datahint, datahint, r, guarded(no_hint)))
    do j = 1, nlim
      total = 0
      do i = 1, nx - 1
        lo = max(x(i), llim(j))
        hi = min(x(i + 1), rlim(j))
        if (hi <= lo) cycle
        slope = (y(i + 1) - y(i)) / (x(i + 1) - x(i))
        total = total + (hi - lo) * (y(i) + slope * ((lo + hi) / 2 - x(i)))
      end do
      want(j) = total
    end do
    call expect_close('integral', r(1:nlim), want(1:nlim), 1d-14)

    call expect_status('dfdeletetask_', dfdeletetask(task))
    call expect_handles_cleared('dfdeletetask_', [task])
  end subroutine

end program
